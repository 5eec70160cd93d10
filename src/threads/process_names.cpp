/*
 * Copies process ids and image names out of a Toolhelp snapshot, then answers name questions from
 * that copy, where an id it does not hold counts as a possible match.
 */
#include "threads/process_names.h"

#include "platform/owner.h"
#include "platform/text.h"

bool CProcessNames::Take() {
  // Reset first, so a Take that fails leaves MayBeNamed answering true.
  taken_ = false;
  names_.clear();
  platform::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless dwSize holds the record's size.
  entry.dwSize = sizeof entry;
  if (!Process32FirstW(snapshot.Get(), &entry)) return false;
  do {
    entry.szExeFile[MAX_PATH - 1] = 0;
    names_.emplace_back(entry.th32ProcessID, entry.szExeFile);
  } while (Process32NextW(snapshot.Get(), &entry));
  taken_ = true;
  return true;
}

bool CProcessNames::MayBeNamed(DWORD processId, const wchar_t* name) const {
  if (!taken_) return true;
  for (const auto& named : names_)
    if (named.first == processId) return platform::AsciiEqualNoCase(named.second.c_str(), name);
  return true;
}
