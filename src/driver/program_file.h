// What a program file says about itself, read from its bytes without
// loading or mapping it: whether it is an x86-64 program, and the strings
// of its version resource.
#pragma once
#include <string>

#include "platform/win32.h"

struct ProgramFileFacts {
  // A PE32+ executable image for the AMD64 machine (not a library).
  bool x64Program = false;
  // A version resource with a string table was found.
  bool hasVersion = false;
  std::wstring fileVersion;
  std::wstring productVersion;
  std::wstring originalFilename;
};

// Reads the facts from the file's bytes. Whatever lies outside the bytes or
// is malformed is simply not found.
ProgramFileFacts ReadProgramFile(const BYTE* bytes, DWORD size);
