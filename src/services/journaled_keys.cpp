#include "services/journaled_keys.h"

#include <string>
#include <vector>

#include "log/debug_agent.h"
#include "log/run_summary.h"
#include "platform/format.h"
#include "platform/owner.h"
#include "platform/text.h"
#include "services/journaled_descriptor.h"
#include "services/key_journal.h"
#include "services/reg_key_access.h"

namespace {

// A warning naming a key or the journal (names of values are far shorter
// than a message may be).
void WarnAbout(const wchar_t* format, const wchar_t* name, LONG error) {
  std::vector<wchar_t> line(CDebugAgent::kMessageCapacity);
  if (platform::FormatWide(line.data(), line.size(), format, name, static_cast<int>(error)) < line.size())
    ReportWarning(line.data());
}

// Writes the journaled owner (when there is one) and DACL onto the key,
// taking the key over first when even that is refused.
LONG PutBackKeySecurity(HKEY root, const std::wstring& subKey, const BYTE* descriptor, bool hasOwner) {
  SECURITY_INFORMATION parts = DACL_SECURITY_INFORMATION | (hasOwner ? OWNER_SECURITY_INFORMATION : 0);
  REGSAM access = WRITE_DAC | (hasOwner ? WRITE_OWNER : 0);
  platform::UniqueKey key;
  LONG opened = RegOpenKeyExW(root, subKey.c_str(), 0, access, key.Receive());
  if (opened == ERROR_ACCESS_DENIED) {
    CRegKeyAccess taking(root, subKey.c_str());
    PSID formerOwner = nullptr;
    platform::UniqueLocal formerDescriptor;
    if (taking.TakeOwnership(&formerOwner, formerDescriptor))
      opened = RegOpenKeyExW(root, subKey.c_str(), 0, access, key.Receive());
  }
  if (opened != ERROR_SUCCESS) return opened;
  return RegSetKeySecurity(key.Get(), parts, const_cast<BYTE*>(descriptor));
}

// 1 when the entry's key is back (or gone) and the entry removed.
int RestoreEntry(const JournalEntry& entry) {
  CDebugAgent* log = CDebugAgent::GetInstance();
  const std::wstring shown = platform::PrintableText(entry.name.c_str());
  HKEY root = nullptr;
  std::wstring subKey;
  bool hasOwner = false;
  if (entry.type != REG_BINARY || !SplitJournalEntryName(entry.name, root, subKey) ||
      !IsWholeJournaledDescriptor(entry.data.data(), entry.data.size(), hasOwner)) {
    WarnAbout(L"Warning: the journal entry %s does not hold a key's access rights, so it is left as it is and this "
              L"scan is incomplete.\n",
              shown.c_str(), 0);
    return 0;
  }
  // The line naming the key is on disk before its security changes.
  log->Commit();
  LONG error = PutBackKeySecurity(root, subKey, entry.data.data(), hasOwner);
  if (error == ERROR_FILE_NOT_FOUND) {
    log->Print(1, L"The key %s, left changed by an earlier run that was cut short, no longer exists.\n",
               shown.c_str());
  } else if (error != ERROR_SUCCESS) {
    WarnAbout(L"Warning: the access rights of %s could not be put back [%d], so the key stays in the journal and "
              L"this scan is incomplete.\n",
              shown.c_str(), error);
    return 0;
  } else {
    log->Print(1, L"Restored the access rights of %s, left changed by an earlier run that was cut short.\n",
               shown.c_str());
    RecordRestoredKey(entry.name);
  }
  ForgetJournaledKey(entry.name);
  return 1;
}

}  // namespace

int RestoreJournaledKeys() {
  platform::UniqueKey journal;
  LONG error = ERROR_SUCCESS;
  JournalOpening opening = OpenKeyJournal(false, journal, error);
  if (opening == JournalOpening::kAbsent) return 1;
  if (opening == JournalOpening::kUntrusted) {
    WarnAbout(L"Warning: the journal %s can be changed by others than Administrators and SYSTEM, so no key is "
              L"put back from it or widened by this run, and this scan is incomplete.\n",
              kKeyJournalPath, 0);
    return 0;
  }
  std::vector<JournalEntry> entries;
  if (opening == JournalOpening::kFailed || !ReadJournalEntries(journal.Get(), entries, error)) {
    WarnAbout(L"Warning: the journal %s cannot be read [%d], so keys an earlier run changed may stay changed and "
              L"this scan is incomplete.\n",
              kKeyJournalPath, error);
    return 0;
  }
  int complete = 1;
  for (const JournalEntry& entry : entries)
    if (!RestoreEntry(entry)) complete = 0;
  return complete;
}
