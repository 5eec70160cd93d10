/*
 * Logs one thread's stack at level 0: a heading, then the words from the stack pointer up to the
 * stack base with their addresses, adding a module's path where FindModule finds one for the word.
 */
#include <cstdint>

#include "log/debug_agent.h"
#include "threads/worm_threads.h"

int DumpThreadStack(const CProcessInfo& process, DWORD threadId, uint64_t stackPointer, const uint64_t* stack,
                    uint64_t stackBase) {
  CDebugAgent* log = CDebugAgent::GetInstance();
  const bool wide = process.view.Wide();
  if (wide)
    log->Print(0, L"Thread [%d], rsp: [%016llx], stack base: [%016llx]\n", static_cast<int>(threadId),
               static_cast<unsigned long long>(stackPointer), static_cast<unsigned long long>(stackBase));
  else
    log->Print(0, L"Thread [%d], esp: [%08x], stack base: [%08x]\n", static_cast<int>(threadId),
               static_cast<uint32_t>(stackPointer), static_cast<uint32_t>(stackBase));
  // Each piece is a message of its own, as the log has always held them.
  const uint64_t step = process.view.WordBytes();
  // `stack` must hold a word for every step: with 4-byte words, 0x0012FF00 up to a base of
  // 0x0012FF10 reads stack[0] to stack[3]. A pointer at or above the base logs no words.
  for (uint64_t address = stackPointer, k = 0; address < stackBase; address += step, ++k) {
    if (wide)
      log->Print(0, L"%016llx\t%016llx", static_cast<unsigned long long>(address),
                 static_cast<unsigned long long>(stack[k]));
    else
      log->Print(0, L"%08x\t%08x", static_cast<uint32_t>(address), static_cast<uint32_t>(stack[k]));
    if (const ModuleEntry* module = process.FindModule(stack[k])) log->Print(0, L"\t%s", module->path);
    log->Print(0, L"\n");
  }
  log->Print(0, L"\n\n");
  return 1;
}
