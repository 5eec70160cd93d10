// Environment references in a service's registry paths, expanded as the
// service host sees them.
#pragma once
#include <string>

// Expands `value` with ExpandEnvironmentStringsW into `expanded`, whole.
// Under WOW64 this 32-bit tool's own environment names the 32-bit program
// folders, while the 64-bit host loads from the native ones: there
// %ProgramFiles%, %CommonProgramFiles% and %PROCESSOR_ARCHITECTURE% stand
// for what the 64-bit system has under those names (ProgramW6432,
// CommonProgramW6432, PROCESSOR_ARCHITEW6432; on systems without the first
// two, the program folders of the registry's 64-bit view). False when the
// result is longer than a path the system loads, or when such a native
// value cannot be had; `expanded` is then left alone.
bool ExpandAsServiceHost(const std::wstring& value, std::wstring& expanded);
