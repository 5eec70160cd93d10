// Environment variables and the profile (INI file) reader.
#pragma once
#include "winsim/api/base.h"

DWORD GetPrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultText, LPWSTR returnedString,
                               DWORD size, LPCWSTR fileName);
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);

// The ANSI form: counts are in bytes of the ANSI code page (one a character in 1252).
DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size);
