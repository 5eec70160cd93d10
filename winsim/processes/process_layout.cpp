// What a new process holds in its memory: PEB, process parameters, command
// line, main module, the system libraries, and each thread's TEB and stack.
#include "winsim/processes/process_layout.h"

#include "winsim/api/memory.h"
#include "winsim/core/unmodeled.h"

namespace winsim {

namespace {
// Where Windows XP puts them in a 32-bit process.
const uint32_t kPebAddress = 0x7FFDF000;
const uint32_t kFirstTeb = 0x7FFDE000;
const uint32_t kParametersAddress = 0x00020000;
const uint32_t kMainStackBase = 0x00130000;
const uint32_t kImageBase = 0x00400000;
const uint32_t kImageSize = 0x10000;
const uint32_t kThreadStacksFrom = 0x00500000;
// Offsets in the 32-bit PEB, process parameters and TEB.
const uint32_t kPebImageBase = 0x08;
const uint32_t kPebParameters = 0x10;
const uint32_t kParametersImagePath = 0x38;
const uint32_t kParametersCommandLine = 0x40;
const uint32_t kParametersText = 0x300;
const uint32_t kTebStackBase = 0x04;
const uint32_t kTebStackLimit = 0x08;
const uint32_t kTebSelf = 0x18;
const uint32_t kTebProcessId = 0x20;
const uint32_t kTebThreadId = 0x24;
const uint32_t kTebPeb = 0x30;

void WriteCountedString(AddressSpace& memory, uint32_t at, uint32_t bytes, uint32_t text) {
  if (bytes > 0xFFFC) Unmodeled("a counted string longer than 64 KB");
  memory.WriteHalf(at, static_cast<uint16_t>(bytes));
  memory.WriteHalf(at + 2, static_cast<uint16_t>(bytes + 2));
  memory.WriteWord(at + 4, text);
}

uint32_t FreeTeb(const AddressSpace& memory) {
  for (uint32_t teb = kFirstTeb; teb > 0x7FF00000; teb -= kPageSize)
    if (!memory.Mapped(teb)) return teb;
  Unmodeled("more threads in one process than the simulation has room for");
}
}  // namespace

void Process::LayOutCommandLine(const std::wstring& text) {
  std::lock_guard<std::recursive_mutex> lock(listMutex);
  uint32_t old = memory.ReadWord(processParameters + kParametersCommandLine + 4);
  if (old && memory.Mapped(old) && memory.AllocationAt(old).first != processParameters) memory.Unmap(old);
  uint32_t bytes = static_cast<uint32_t>(text.size() * 2);
  uint32_t at = memory.FindFree(bytes + 2, 0x00030000);
  memory.Map(at, bytes + 2, PAGE_READWRITE);
  memory.WriteText(at, text);
  WriteCountedString(memory, processParameters + kParametersCommandLine, bytes, at);
  commandLine = text;
}

void LayOutProcess(Process& process, Processes& processes) {
  process.processes = &processes;
  AddressSpace& memory = process.memory;
  process.peb = kPebAddress;
  process.processParameters = kParametersAddress;
  memory.Map(kPebAddress, kPageSize, PAGE_READWRITE);
  memory.Map(kParametersAddress, kPageSize, PAGE_READWRITE);
  memory.WriteWord(kPebAddress + kPebImageBase, kImageBase);
  memory.WriteWord(kPebAddress + kPebParameters, kParametersAddress);
  memory.WriteWord(kParametersAddress, kPageSize);      // MaximumLength
  memory.WriteWord(kParametersAddress + 4, kPageSize);  // Length
  memory.WriteWord(kParametersAddress + 8, 1);          // normalised: pointers, not offsets
  std::wstring image = process.imagePath.substr(0, 0x300);
  memory.WriteText(kParametersAddress + kParametersText, image);
  WriteCountedString(memory, kParametersAddress + kParametersImagePath, static_cast<uint32_t>(image.size() * 2),
                     kParametersAddress + kParametersText);
  process.LayOutCommandLine(process.commandLine);
  process.AddModule(process.imagePath, kImageBase, kImageSize);
  for (const Library& library : processes.libraries)
    if (library.alwaysLoaded) process.AddLibrary(library.name);
  process.AddThread(process.modules.front().entryPoint);
}

namespace {

// Lays a thread out in `process` with the id given, and lists it.
Thread& LayOutThread(Process& process, uint32_t id, uint32_t startAddress, uint32_t stackSize, uint32_t parameter) {
  std::shared_ptr<Thread> thread = std::make_shared<Thread>();
  {
    std::lock_guard<std::recursive_mutex> lock(process.listMutex);
    AddressSpace& memory = process.memory;
    stackSize = (stackSize + kPageSize - 1) & ~(kPageSize - 1);
    if (stackSize == 0) stackSize = kPageSize;
    uint32_t stackBottom = process.threads.empty() && !memory.Mapped(kMainStackBase - stackSize)
                               ? kMainStackBase - stackSize
                               : memory.FindFree(stackSize, kThreadStacksFrom);
    memory.Map(stackBottom, stackSize, PAGE_READWRITE);
    thread->id = id;
    thread->ownerId = process.id;
    thread->memory = &memory;
    thread->clock = &process.processes->clock;
    thread->teb = FreeTeb(memory);
    thread->stackLimit = stackBottom;
    thread->stackBase = stackBottom + stackSize;
    thread->startAddress = startAddress;
    thread->parameter = parameter;
    thread->context.Esp = thread->context.Ebp = thread->stackBase;
    thread->context.Eip = startAddress;
    memory.Map(thread->teb, kPageSize, PAGE_READWRITE);
    memory.WriteWord(thread->teb, 0xFFFFFFFF);  // the end of the exception handler list
    memory.WriteWord(thread->teb + kTebStackBase, thread->stackBase);
    memory.WriteWord(thread->teb + kTebStackLimit, thread->stackLimit);
    memory.WriteWord(thread->teb + kTebSelf, thread->teb);
    memory.WriteWord(thread->teb + kTebProcessId, process.id);
    memory.WriteWord(thread->teb + kTebThreadId, thread->id);
    memory.WriteWord(thread->teb + kTebPeb, process.peb);
    process.threads.push_back(thread);
  }
  if (process.onThreadCreated) process.onThreadCreated(*thread);
  return *thread;
}

}  // namespace

Thread& Process::AddThread(uint32_t startAddress, uint32_t stackSize, uint32_t parameter) {
  if (!processes) Unmodeled("a thread for a process the machine did not lay out");
  return LayOutThread(*this, processes->NextId(), startAddress, stackSize, parameter);
}

Thread& AddThreadWithId(Process& process, uint32_t id, uint32_t startAddress, uint32_t stackSize) {
  if (!process.processes) Unmodeled("a thread for a process the machine did not lay out");
  if (process.processes->Find(id)) Unmodeled("a thread id that a process has");
  for (const auto& other : process.processes->list) {
    std::lock_guard<std::recursive_mutex> lock(other->listMutex);
    for (const auto& thread : other->threads)
      if (thread->id == id && !thread->Ended()) Unmodeled("a thread id that a running thread has");
  }
  return LayOutThread(process, id, startAddress, stackSize, 0);
}

}  // namespace winsim
