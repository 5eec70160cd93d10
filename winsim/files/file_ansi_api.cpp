// CreateFileA: CreateFileW on the name read in the ANSI code page.
#include "winsim/core/code_page.h"
#include "winsim/core/unmodeled.h"
#include "winsim/win32.h"

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (!fileName) winsim::Unmodeled("CreateFileA without a name");
  // The converted name lives in a local string, which keeps the pointer valid until CreateFileW
  // returns. Device names, sharing and dispositions are all handled there, so both forms behave
  // alike.
  std::wstring wide = winsim::WideFromAnsi(fileName);
  return CreateFileW(wide.c_str(), desiredAccess, shareMode, security, creationDisposition, flagsAndAttributes,
                     templateFile);
}
