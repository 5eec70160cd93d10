#include <cstdint>

#include "log/debug_agent.h"
#include "threads/worm_threads.h"

int DumpThreadStack(const CProcessInfo& process, DWORD threadId, uint32_t stackPointer, const uint32_t* stack,
                    uint32_t stackBase) {
  CDebugAgent* log = CDebugAgent::GetInstance();
  log->Print(0, L"Thread [%d], esp: [%08x], stack base: [%08x]\n", static_cast<int>(threadId), stackPointer,
             stackBase);
  // Each piece is a message of its own, as the log has always held them.
  uint64_t end = stackBase;
  for (uint64_t address = stackPointer, k = 0; address < end; address += 4, ++k) {
    log->Print(0, L"%08x\t%08x", static_cast<uint32_t>(address), stack[k]);
    if (const ModuleEntry* module = process.FindModule(stack[k])) log->Print(0, L"\t%s", module->path);
    log->Print(0, L"\n");
  }
  log->Print(0, L"\n\n");
  return 1;
}
