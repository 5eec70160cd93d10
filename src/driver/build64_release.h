// Whether the KarvelonRemover64.exe beside the launcher is this release's
// 64-bit build, judged by its file's bytes alone: the launcher starts
// nothing that merely has the name.
#pragma once
#include <string>

#include "platform/win32.h"

// Why the file open as `file` (its path `path`) is not this release's 64-bit
// build: an x86-64 program whose version strings are this release's, signed
// with this program's signer certificate when this program is signed. Empty
// when it is.
std::wstring WhyNotOfThisRelease(HANDLE file, const wchar_t* path);
