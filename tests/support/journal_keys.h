// Where the tool keeps its key journal, for tests that arrange or read it.
#pragma once
#include <string>

namespace support {

const wchar_t kJournal[] = L"HKLM\\SOFTWARE\\KarvelonRemover\\Journal";
const wchar_t kToolKey[] = L"HKLM\\SOFTWARE\\KarvelonRemover";
// The journal's own descriptor, as the tool makes it.
const wchar_t kJournalSecurity[] = L"O:BAG:SYD:P(A;;KA;;;BA)(A;;KA;;;SY)";

// The journal's name for a key given as "HKLM\\...": its full path.
inline std::wstring JournalEntryName(const std::wstring& controlPath) {
  return L"HKEY_LOCAL_MACHINE" + controlPath.substr(4);
}

}  // namespace support
