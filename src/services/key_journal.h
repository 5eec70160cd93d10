// The machine-wide journal of keys whose security a run is changing, kept so
// that a run cut short leaves a way back: HKLM\SOFTWARE\KarvelonRemover\Journal
// in the 64-bit view (from both builds), readable and writable by
// Administrators and SYSTEM alone, one REG_BINARY value per key, named by the
// key's full path ("HKEY_LOCAL_MACHINE\SYSTEM\..."), holding the key's
// original owner (when it could be read) and DACL as a self-relative
// security descriptor. Each entry is flushed to disk before the change.
#pragma once
#include <string>
#include <vector>

#include "platform/owner.h"
#include "platform/win32.h"

// The journal key's full path, for messages.
extern const wchar_t kKeyJournalPath[];

enum class JournalOpening {
  kOpen,
  kAbsent,     // there is no journal (only when not asked to create one)
  kUntrusted,  // owned by another than Administrators or SYSTEM, or open to others
  kFailed,     // the error is in `error`
};

// Opens the journal for reading and writing its values; `create` makes it
// (with its protected descriptor) when it is not there.
JournalOpening OpenKeyJournal(bool create, platform::UniqueKey& journal, LONG& error);

// The key's full path: the root's full name, a backslash and `subKey`; empty
// for a root that has none.
std::wstring JournalEntryName(HKEY root, const wchar_t* subKey);
// The root and the path below it of a full path; false when it names no root.
bool SplitJournalEntryName(const std::wstring& name, HKEY& root, std::wstring& subKey);

// Writes the entry and flushes the journal; false when the journal cannot be
// written or trusted, or when it already holds an entry for the key (the one
// there holds the older, truer original). Nothing may change without it.
bool JournalKeySecurity(const std::wstring& name, const BYTE* descriptor, DWORD size);
// Removes the key's entry once the key is back, and the journal with its
// parent key once it is empty.
void ForgetJournaledKey(const std::wstring& name);

struct JournalEntry {
  std::wstring name;
  DWORD type;
  std::vector<BYTE> data;
};
// Every entry of an open journal, in its order; false when they cannot be
// listed (`error` says why).
bool ReadJournalEntries(HKEY journal, std::vector<JournalEntry>& entries, LONG& error);
