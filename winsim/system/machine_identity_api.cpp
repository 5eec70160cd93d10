// GetSystemTime, QueryPerformanceCounter and GetComputerNameW over the machine's MachineIdentity.
#include "winsim/system/machine_identity.h"

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/core/unmodeled.h"
#include "winsim/win32.h"

namespace winsim {

namespace {

const int kIdentityKey = 0;
const int64_t kMillisecondsPerDay = 86400000LL;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromDate(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void DateFromDays(int64_t days, int64_t& year, int64_t& month, int64_t& day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t shifted = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  month = shifted < 10 ? shifted + 3 : shifted - 9;
  year = yearOfEra + era * 400 + (month <= 2);
}

}  // namespace

void MachineIdentity::SetUtc(int year, int month, int day, int hour, int minute, int second, int milliseconds) {
  utcMilliseconds = DaysFromDate(year, month, day) * kMillisecondsPerDay +
                    ((hour * 60LL + minute) * 60LL + second) * 1000LL + milliseconds;
}

MachineIdentity& IdentityOf(Machine& machine) { return machine.ProcessSlot<MachineIdentity>(&kIdentityKey); }

}  // namespace winsim

using winsim::Machine;

void GetSystemTime(LPSYSTEMTIME systemTime) {
  if (!systemTime) winsim::Unmodeled("GetSystemTime without a record");
  winsim::MachineIdentity& identity = winsim::IdentityOf(Machine::Current());
  int64_t now = identity.utcMilliseconds;
  if (now < 0) winsim::Unmodeled("a clock before 1970");
  identity.utcMilliseconds += identity.stepMilliseconds;
  int64_t days = now / winsim::kMillisecondsPerDay;
  int64_t ofDay = now % winsim::kMillisecondsPerDay;
  int64_t year = 0, month = 0, day = 0;
  winsim::DateFromDays(days, year, month, day);
  systemTime->wYear = static_cast<WORD>(year);
  systemTime->wMonth = static_cast<WORD>(month);
  systemTime->wDay = static_cast<WORD>(day);
  systemTime->wDayOfWeek = static_cast<WORD>((days + 4) % 7);  // 1970-01-01 was a Thursday
  systemTime->wHour = static_cast<WORD>(ofDay / 3600000);
  systemTime->wMinute = static_cast<WORD>(ofDay / 60000 % 60);
  systemTime->wSecond = static_cast<WORD>(ofDay / 1000 % 60);
  systemTime->wMilliseconds = static_cast<WORD>(ofDay % 1000);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) winsim::Unmodeled("QueryPerformanceCounter without a record");
  winsim::MachineIdentity& identity = winsim::IdentityOf(Machine::Current());
  count->QuadPart = identity.performanceCounter;
  identity.performanceCounter += identity.performanceStep;
  return TRUE;
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  if (!size) winsim::Unmodeled("GetComputerNameW without a size");
  const std::wstring& name = winsim::IdentityOf(Machine::Current()).computerName;
  DWORD length = static_cast<DWORD>(name.size());
  // Too small a buffer is left alone; the size then says what is needed, terminator included.
  if (!buffer || *size <= length) {
    *size = length + 1;
    return winsim::Fail(ERROR_BUFFER_OVERFLOW, FALSE);
  }
  name.copy(buffer, name.size());
  buffer[length] = 0;
  *size = length;
  return TRUE;
}
