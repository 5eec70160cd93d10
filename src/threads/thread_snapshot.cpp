#include "threads/thread_snapshot.h"

#include "platform/owner.h"
#include "platform/win32.h"

platform::ProcessWide<std::vector<ThreadEntry>> g_ThreadSnapshot;

static_assert(sizeof(THREADENTRY32) == 28, "THREADENTRY32 is 28 bytes");

int TakeThreadSnapshot() {
  platform::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  if (!Thread32First(snapshot.Get(), &entry)) return 0;
  auto& threads = g_ThreadSnapshot.get();
  threads.clear();
  do {
    threads.push_back({entry.th32OwnerProcessID, entry.th32ThreadID});
  } while (Thread32Next(snapshot.Get(), &entry));
  return 1;
}
