// Conversions between UTF-16 and the ANSI code page. The simulated machine
// has one ANSI code page, 1252 (Western European), as an English or Western
// European Windows has.
#pragma once
#include "winsim/api/base.h"

#define CP_ACP 0
#define MB_PRECOMPOSED 0x00000001
#define WC_NO_BEST_FIT_CHARS 0x00000400

UINT GetACP();
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                        int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar);
