// The local computer's event log as the tool's process sees it: the events
// reported through each source handle, with the control API that tests use.
// A source is registered in the registry by whoever installs it; opening
// one does not need that registration (Windows then uses the Application
// log), so the model keeps the two apart.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "winsim/core/handle_table.h"

namespace winsim {

class Machine;

struct ReportedEvent {
  std::wstring source;  // as RegisterEventSourceW was given it
  uint16_t type = 0;
  uint16_t category = 0;
  uint32_t id = 0;
  std::vector<std::wstring> strings;
};

struct EventLog {
  // Every event reported, in order.
  std::vector<ReportedEvent> events;
  // Test controls: the error RegisterEventSourceW and ReportEventW fail
  // with (0: they succeed), as a stopped event log service or a full log
  // would make them fail.
  uint32_t registerError = 0;
  uint32_t reportError = 0;
};

// The event log of `machine`.
EventLog& EventLogOf(Machine& machine);

// A handle from RegisterEventSourceW.
struct EventSourceHandle : KernelObject {
  std::wstring source;
  const char* Kind() const override { return "event source"; }
};

}  // namespace winsim
