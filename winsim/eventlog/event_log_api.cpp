// RegisterEventSourceW, ReportEventW and DeregisterEventSource over the
// machine's event log, for the local computer only.
#include <memory>

#include "winsim/core/internal.h"
#include "winsim/eventlog/event_log.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

using winsim::Machine;

namespace {

// EventLogOf passes the address of this constant, not its value, so it must stay a single object
// with a lifetime as long as the program's.
const int kEventLogSlot = 0;
// Windows refuses a longer insertion string.
const size_t kLongestString = 31839;

}  // namespace

winsim::EventLog& winsim::EventLogOf(Machine& machine) { return machine.ProcessSlot<EventLog>(&kEventLogSlot); }

HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName) {
  // A null or empty server name means the local computer.
  if (serverName && *serverName) winsim::Unmodeled("RegisterEventSourceW on another computer");
  if (!sourceName || !*sourceName) winsim::Unmodeled("RegisterEventSourceW without a source name");
  Machine& machine = Machine::Current();
  winsim::EventLog& log = winsim::EventLogOf(machine);
  // The simulated failure returns before a handle is made, so it leaves nothing open in the table.
  if (log.registerError) return winsim::Fail<HANDLE>(log.registerError, nullptr);
  auto handle = std::make_shared<winsim::EventSourceHandle>();
  handle->source = sourceName;
  return winsim::ToHandle<HANDLE>(machine.handles.Insert(handle));
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid, WORD stringCount,
                  DWORD dataSize, LPCWSTR* strings, LPVOID rawData) {
  Machine& machine = Machine::Current();
  // Get gives null for a closed handle and for one of another kind, so a file handle also ends in
  // ERROR_INVALID_HANDLE.
  auto source = machine.handles.Get<winsim::EventSourceHandle>(winsim::HandleValue(eventLog));
  if (!source) return winsim::Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  if (type != EVENTLOG_SUCCESS && type != EVENTLOG_ERROR_TYPE && type != EVENTLOG_WARNING_TYPE &&
      type != EVENTLOG_INFORMATION_TYPE)
    winsim::Unmodeled("ReportEventW of an audit type or of no known type");
  if (userSid) winsim::Unmodeled("ReportEventW with a user SID");
  if (dataSize || rawData) winsim::Unmodeled("ReportEventW with binary data");
  if (stringCount && !strings) return winsim::Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  // The event is built in a local and stored last, so a bad string or a simulated failure part way
  // leaves the log unchanged.
  winsim::ReportedEvent event;
  event.source = source->source;
  event.type = type;
  event.category = category;
  event.id = eventId;
  for (WORD k = 0; k < stringCount; ++k) {
    if (!strings[k]) winsim::Unmodeled("ReportEventW with a null insertion string");
    event.strings.push_back(strings[k]);
    // The limit counts UTF-16 units without the terminator: 31839 passes and 31840 fails.
    if (event.strings.back().size() > kLongestString) return winsim::Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  }
  winsim::EventLog& log = winsim::EventLogOf(machine);
  // Tested after the arguments, so an invalid handle or an overlong string gives its own error
  // even while reportError is set.
  if (log.reportError) return winsim::Fail<BOOL>(log.reportError, FALSE);
  log.events.push_back(event);
  return TRUE;
}

BOOL DeregisterEventSource(HANDLE eventLog) {
  Machine& machine = Machine::Current();
  // The kind is checked first because Close would accept any open handle, and a file or thread
  // handle passed by mistake must stay open.
  if (!machine.handles.Get<winsim::EventSourceHandle>(winsim::HandleValue(eventLog)))
    return winsim::Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  machine.handles.Close(winsim::HandleValue(eventLog));
  return TRUE;
}
