// The machine's clock (UTC) and its computer name.
#pragma once
#include "winsim/api/base.h"

#define MAX_COMPUTERNAME_LENGTH 15
#define ERROR_BUFFER_OVERFLOW 111L

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  };
  LONGLONG QuadPart;
};

void GetSystemTime(LPSYSTEMTIME systemTime);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
