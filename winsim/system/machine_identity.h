// The machine's clock and computer name, as GetSystemTime and
// GetComputerNameW report them, and its performance counter. A fresh machine's clock stands at
// 2026-01-15 08:30:00.000 UTC and its name is "WINSIM-PC".
//
//   winsim::IdentityOf(machine).SetUtc(2026, 12, 23, 21, 40, 5);
//   winsim::IdentityOf(machine).stepMilliseconds = 1500;  // each call moves on
//   winsim::IdentityOf(machine).computerName = L"HOST-0042";
#pragma once
#include <cstdint>
#include <string>

namespace winsim {

class Machine;

struct MachineIdentity {
  // Milliseconds since 1970-01-01 00:00:00 UTC.
  int64_t utcMilliseconds = 1768465800000LL;
  // Added after each GetSystemTime call, so that a run's later readings differ.
  int64_t stepMilliseconds = 0;
  std::wstring computerName = L"WINSIM-PC";
  // What QueryPerformanceCounter reads; each call moves it on by one step.
  int64_t performanceCounter = 0x2F5A3C1E77LL;
  int64_t performanceStep = 3579;

  void SetUtc(int year, int month, int day, int hour, int minute, int second, int milliseconds = 0);
};

MachineIdentity& IdentityOf(Machine& machine);

}  // namespace winsim
