// What a new process holds in its memory: PEB, process parameters, command
// line, main module, the system libraries, and each thread's TEB and stack,
// in the layout of its kind (processes.h).
#include "winsim/processes/process_layout.h"

#include "winsim/api/memory.h"
#include "winsim/core/unmodeled.h"

namespace winsim {

namespace {

// Where a process of each kind has its records. For a WOW64 process `peb`
// and `parameters` are the 32-bit ones, and each TEB slot holds the TEB64
// with the TEB32 at kWowTebOffset above it.
struct Places {
  uint64_t peb;
  uint64_t peb64;  // WOW64's own; 0 where the process has only one
  uint64_t parameters;
  // Filled for WOW64 alone; for a native 64-bit process LayOutProcess copies `parameters` into the
  // process's 64-bit field.
  uint64_t parameters64;
  // Used twice, for the PEB's image base and for mapping the main module, which keeps the two in
  // agreement.
  uint64_t image;
  // The highest slot; FreeTebSlot goes down from here for later threads.
  uint64_t firstTeb;
  uint64_t tebSlot;  // the bytes one thread's TEBs take
  // An exclusive bound: a slot starting at this address is not used.
  uint64_t tebFloor;
};
const Places k32BitPlaces = {0x7FFDF000, 0, 0x00020000, 0, 0x00400000, 0x7FFDE000, 0x1000, 0x7FF00000};
// The first slot, 0x7EFDB000 to 0x7EFDE000, ends exactly where the 32-bit PEB begins. Its TEB64 is
// at the start and its TEB32 at 0x7EFDD000. Changing a TEB address or the slot size must keep it
// clear of both PEBs.
const Places kWow64Places = {0x7EFDE000, 0x7EFDF000, 0x00030000, 0x00020000, 0x00400000, 0x7EFDB000, 0x3000, 0x7EF00000};
const Places k64BitPlaces = {0x7FFFFFDF000, 0, 0x00020000, 0, 0x140000000, 0x7FFFFFDD000, 0x2000, 0x7FFFF000000};
const Places& PlacesOf(ProcessKind kind) {
  return kind == ProcessKind::k64Bit ? k64BitPlaces : kind == ProcessKind::kWow64 ? kWow64Places : k32BitPlaces;
}

// More than one page, so AddModule puts the entry point at image + 0x1000, which is where the main
// thread starts.
const uint32_t kImageSize = 0x10000;
// The high end of the main thread's stack: one of 0x2000 bytes covers 0x12E000 up to 0x130000.
const uint64_t kMainStackBase = 0x00130000;
const uint64_t kThreadStacksFrom = 0x00500000;
const uint32_t kWow64StackSize = 0x2000;
const uint32_t kWowTebOffset = 0x2000;
// The place in the TEB64 where the distance to the TEB32 is stored, not that distance itself,
// which is kWowTebOffset.
const uint32_t kTebWowTebOffset = 0x180C;
// Where a WOW64 thread's 64-bit side waits while its 32-bit code runs.
const uint32_t kWow64CpuResume = 0x1E7B;
// How far below its base a WOW64 thread's 64-bit stack pointer starts, as if frames were already
// on that stack.
const uint32_t kWow64SideFrame = 0x100;

// The WOW64 libraries of a WOW64 process's 64-bit side, as Windows 7 SP1
// x64 maps them (ntdll.dll comes from the catalog).
struct SideLibrary {
  const wchar_t* name;
  uint64_t base;
  uint32_t size;
};
const SideLibrary kWow64Libraries[] = {
    {L"wow64.dll", 0x74D70000, 0x3F000}, {L"wow64win.dll", 0x74D00000, 0x5C000}, {L"wow64cpu.dll", 0x74D60000, 0x8000}};

// Offsets in the PEB, process parameters and TEB of one width.
struct Records {
  // Bytes in a pointer, 4 or 8; WritePointer and ReadPointer choose their width by it.
  uint32_t pointer;
  uint32_t pebImageBase, pebParameters;
  uint32_t parametersImagePath, parametersCommandLine, parametersText;
  // `tebExceptionList` is a value, not an offset: WriteTeb stores it in the TEB's first field. The
  // other members of this line are offsets.
  uint32_t tebExceptionList, tebStackBase, tebStackLimit, tebSelf, tebClientId, tebPeb;
};
// Both tables are filled by position, so a field added to Records must be added at the same place
// in each.
const Records k32BitRecords = {4, 0x08, 0x10, 0x38, 0x40, 0x300, 0xFFFFFFFF, 0x04, 0x08, 0x18, 0x20, 0x30};
const Records k64BitRecords = {8, 0x10, 0x20, 0x60, 0x70, 0x400, 0, 0x08, 0x10, 0x30, 0x40, 0x60};

// With 32-bit records the upper half of `value` is dropped, so callers must pass values below 4
// GB.
void WritePointer(AddressSpace& memory, uint64_t at, uint64_t value, const Records& records) {
  if (records.pointer == 8)
    memory.WriteQuad(at, value);
  else
    memory.WriteWord(at, static_cast<uint32_t>(value));
}

uint64_t ReadPointer(const AddressSpace& memory, uint64_t at, const Records& records) {
  return records.pointer == 8 ? memory.ReadQuad(at) : memory.ReadWord(at);
}

// A UNICODE_STRING: lengths, then (after padding to the pointer) the text's address.
void WriteCountedString(AddressSpace& memory, uint64_t at, uint32_t bytes, uint64_t text, const Records& records) {
  // Both lengths are 16-bit and the second adds the terminator's 2 bytes: the largest text, 0xFFFC
  // bytes, gives 0xFFFE, which still fits.
  if (bytes > 0xFFFC) Unmodeled("a counted string longer than 64 KB");
  memory.WriteHalf(at, static_cast<uint16_t>(bytes));
  memory.WriteHalf(at + 2, static_cast<uint16_t>(bytes + 2));
  // The pointer is at +4 in a 32-bit record and at +8 in a 64-bit one, whose bytes 4 to 7 are
  // padding.
  WritePointer(memory, at + records.pointer, text, records);
}

// Each parameters block of the process with the width of its records.
struct ParametersBlock {
  uint64_t address;
  const Records* records;
};
// A WOW64 process has two blocks, and a change to its command line must reach both. The kind and
// the block addresses have to be set before this is called.
std::vector<ParametersBlock> ParametersOf(const Process& process) {
  if (process.kind == ProcessKind::k64Bit) return {{process.processParameters, &k64BitRecords}};
  if (process.kind == ProcessKind::kWow64)
    return {{process.processParameters, &k32BitRecords}, {process.processParameters64, &k64BitRecords}};
  return {{process.processParameters, &k32BitRecords}};
}

// Maps and fills one PEB with its parameters block; a WOW64 process needs two calls. The command
// line is left zero, which LayOutCommandLine takes to mean that there is no old text to unmap.
void LayOutPeb(Process& process, uint64_t peb, uint64_t parameters, const Records& records) {
  AddressSpace& memory = process.memory;
  memory.Map(peb, kPageSize, PAGE_READWRITE);
  memory.Map(parameters, kPageSize, PAGE_READWRITE);
  // Taken from the table because the main module is not in the module list yet.
  WritePointer(memory, peb + records.pebImageBase, PlacesOf(process.kind).image, records);
  WritePointer(memory, peb + records.pebParameters, parameters, records);
  memory.WriteWord(parameters, kPageSize);      // MaximumLength
  memory.WriteWord(parameters + 4, kPageSize);  // Length
  memory.WriteWord(parameters + 8, 1);          // normalised: pointers, not offsets
  // Cut so the text stays within the block's one page: 0x300 characters and a terminator are 0x602
  // bytes, which from 0x400 end at 0xA02.
  std::wstring image = process.imagePath.substr(0, 0x300);
  memory.WriteText(parameters + records.parametersText, image);
  WriteCountedString(memory, parameters + records.parametersImagePath, static_cast<uint32_t>(image.size() * 2),
                     parameters + records.parametersText, records);
}

uint64_t FreeTebSlot(const AddressSpace& memory, const Places& places) {
  // Goes by what is mapped, not by a count of threads, so anything else mapped in the range is
  // stepped over. A 32-bit process has room for 222 slots, 0x7FFDE000 down to 0x7FF01000; a WOW64
  // one for 73.
  for (uint64_t teb = places.firstTeb; teb > places.tebFloor; teb -= places.tebSlot) {
    bool free = true;
    for (uint64_t page = teb; page < teb + places.tebSlot; page += kPageSize) free = free && !memory.Mapped(page);
    if (free) return teb;
  }
  Unmodeled("more threads in one process than the simulation has room for");
}

void WriteTeb(AddressSpace& memory, uint64_t teb, uint64_t stackBase, uint64_t stackLimit, const Thread& thread,
              uint64_t peb, const Records& records) {
  WritePointer(memory, teb, records.tebExceptionList, records);  // the end of the exception handler list
  WritePointer(memory, teb + records.tebStackBase, stackBase, records);
  WritePointer(memory, teb + records.tebStackLimit, stackLimit, records);
  // The TEB holds its own address, so code that reaches it through a segment register can read
  // where it lies.
  WritePointer(memory, teb + records.tebSelf, teb, records);
  WritePointer(memory, teb + records.tebClientId, thread.ownerId, records);
  // The client id is two pointer-wide fields, process then thread, so the thread id is at 0x24 in
  // a 32-bit TEB and at 0x48 in a 64-bit one.
  WritePointer(memory, teb + records.tebClientId + records.pointer, thread.id, records);
  WritePointer(memory, teb + records.tebPeb, peb, records);
}

uint64_t MapStack(Process& process, uint32_t stackSize, bool mainStack) {
  AddressSpace& memory = process.memory;
  // The first thread gets the fixed main stack if that place is not taken; others go to free
  // memory from kThreadStacksFrom. `stackSize` must be whole pages by now.
  uint64_t bottom = mainStack && !memory.Mapped(kMainStackBase - stackSize)
                        ? kMainStackBase - stackSize
                        : memory.FindFree(stackSize, kThreadStacksFrom);
  memory.Map(bottom, stackSize, PAGE_READWRITE);
  return bottom;
}

// Lays a thread out in `process` with the id given, and lists it.
Thread& LayOutThread(Process& process, uint32_t id, uint64_t startAddress, uint32_t stackSize, uint64_t parameter) {
  std::shared_ptr<Thread> thread = std::make_shared<Thread>();
  {
    // Held from the search for free memory until the thread is listed, so that two threads made at
    // once do not choose the same stack or TEB slot.
    std::lock_guard<std::recursive_mutex> lock(process.listMutex);
    AddressSpace& memory = process.memory;
    const Places& places = PlacesOf(process.kind);
    // Rounded up to whole pages: 0x1001 becomes 0x2000. A size of 0 stays 0 here and gets one page
    // on the next line.
    stackSize = (stackSize + kPageSize - 1) & ~(kPageSize - 1);
    if (stackSize == 0) stackSize = kPageSize;
    uint64_t stackBottom = MapStack(process, stackSize, process.threads.empty());
    thread->id = id;
    thread->ownerId = process.id;
    thread->kind = process.kind;
    thread->memory = &memory;
    // `process.processes` must be set; AddThread and AddThreadWithId check it before they come
    // here.
    thread->clock = &process.processes->clock;
    thread->stackLimit = stackBottom;
    thread->stackBase = stackBottom + stackSize;
    thread->startAddress = startAddress;
    thread->parameter = parameter;
    uint64_t slot = FreeTebSlot(memory, places);
    memory.Map(slot, static_cast<uint32_t>(places.tebSlot), PAGE_READWRITE);
    if (process.kind == ProcessKind::k64Bit) {
      // A native thread has one TEB and one stack, given under both sets of names so that code
      // reading the 64-bit fields works for either kind of 64-bit Windows process.
      thread->teb = thread->teb64 = slot;
      thread->stack64Base = thread->stackBase;
      thread->stack64Limit = thread->stackLimit;
      thread->context64.Rsp = thread->context64.Rbp = thread->stackBase;
      thread->context64.Rip = startAddress;
      WriteTeb(memory, slot, thread->stackBase, thread->stackLimit, *thread, process.peb, k64BitRecords);
    } else {
      // The 32-bit context would cut a larger address short without a sign, so it is refused.
      if (startAddress > 0xFFFFFFFFu || parameter > 0xFFFFFFFFu) Unmodeled("a 32-bit thread with a 64-bit address");
      // In the first WOW64 slot, 0x7EFDB000, the 32-bit TEB is at 0x7EFDD000.
      thread->teb = process.kind == ProcessKind::kWow64 ? slot + kWowTebOffset : slot;
      thread->context.Esp = thread->context.Ebp = static_cast<uint32_t>(thread->stackBase);
      thread->context.Eip = static_cast<uint32_t>(startAddress);
      WriteTeb(memory, thread->teb, thread->stackBase, thread->stackLimit, *thread, process.peb, k32BitRecords);
    }
    if (process.kind == ProcessKind::kWow64) {
      // A WOW64 thread has a second stack, of fixed size whatever `stackSize` was, for its 64-bit
      // side.
      uint64_t bottom = memory.FindFree(kWow64StackSize, kThreadStacksFrom);
      memory.Map(bottom, kWow64StackSize, PAGE_READWRITE);
      thread->teb64 = slot;
      thread->stack64Limit = bottom;
      thread->stack64Base = bottom + kWow64StackSize;
      thread->context64.Rsp = thread->context64.Rbp = thread->stack64Base - kWow64SideFrame;
      // The WOW64 libraries must be listed before the first thread is laid out, as LayOutProcess
      // does. At its usual base this gives 0x74D61E7B; if a test removed the library, Rip is 0.
      const Module* cpu = process.ModuleNamed(L"wow64cpu.dll");
      thread->context64.Rip = cpu ? cpu->base + kWow64CpuResume : 0;
      WriteTeb(memory, slot, thread->stack64Base, thread->stack64Limit, *thread, process.peb64, k64BitRecords);
      // An offset, not an address: a reader adds it to the TEB64's address to reach the TEB32.
      memory.WriteWord(slot + kTebWowTebOffset, kWowTebOffset);
    }
    process.threads.push_back(thread);
  }
  // Called after the lock is released, so the hook may wait for another thread that needs the
  // list. The thread is already complete and listed.
  if (process.onThreadCreated) process.onThreadCreated(*thread);
  return *thread;
}

// WOW64's 64-bit modules of a WOW64 process: the 64-bit ntdll.dll and the
// three WOW64 libraries, in the order Windows loads them.
void AddWow64Side(Process& process, Processes& processes) {
  const Library* ntdll = processes.FindLibrary(L"ntdll.dll");
  if (!ntdll) Unmodeled("a WOW64 process on a machine without ntdll.dll");
  // The last argument marks the module as belonging to the 64-bit side, which keeps it out of the
  // 32-bit loader list.
  Module& native = process.AddModule(ntdll->Path(), ntdll->base64, ntdll->size64, {}, true);
  for (const LibraryFunction& function : ntdll->functions)
    if (!function.function) native.exports.push_back({function.name, function.rva});
  for (const SideLibrary& library : kWow64Libraries)
    process.AddModule(std::wstring(kSystemFolder) + L"\\" + library.name, library.base, library.size, {}, true);
}

// One width's loader records: PEB.Ldr; in PEB_LDR_DATA its size and the
// heads of the load-order and memory-order lists; in an
// LDR_DATA_TABLE_ENTRY the links of both, then DllBase, EntryPoint,
// SizeOfImage and FullDllName.
struct LoaderRecords {
  const Records* records;
  uint32_t pebLdr;
  uint32_t ldrDataBytes, ldrLoadOrderList, ldrMemoryOrderList;
  // The module's path text directly follows its entry, so `entryBytes` is also the distance from
  // an entry to its text.
  uint32_t entryBytes, entryLoadOrderLinks, entryMemoryOrderLinks;
  uint32_t entryDllBase, entryEntryPoint, entrySizeOfImage, entryFullDllName;
};
const LoaderRecords k32BitLoader = {&k32BitRecords, 0x0C, 0x30, 0x0C, 0x14, 0x48, 0x00, 0x08, 0x18, 0x1C, 0x20, 0x24};
const LoaderRecords k64BitLoader = {&k64BitRecords, 0x18, 0x58, 0x10, 0x20, 0xE0, 0x00, 0x10, 0x30, 0x38, 0x40, 0x48};


}  // namespace

// Gives each parameters block its own copy of the text in new memory, then points the block's
// counted string at it. It can be called again to change the command line of a laid-out process.
void Process::LayOutCommandLine(const std::wstring& text) {
  std::lock_guard<std::recursive_mutex> lock(listMutex);
  uint32_t bytes = static_cast<uint32_t>(text.size() * 2);
  for (const ParametersBlock& block : ParametersOf(*this)) {
    const uint64_t counted = block.address + block.records->parametersCommandLine;
    uint64_t old = ReadPointer(memory, counted + block.records->pointer, *block.records);
    // Text within the parameters block itself is left alone, since unmapping it would take the
    // whole block away. The other tests cover the first layout, where the pointer is zero, and
    // text already unmapped.
    if (old && memory.Mapped(old) && memory.AllocationAt(old).first != block.address) memory.Unmap(old);
    uint64_t at = memory.FindFree(bytes + 2, 0x00030000);
    memory.Map(at, bytes + 2, PAGE_READWRITE);
    memory.WriteText(at, text);
    WriteCountedString(memory, counted, bytes, at, *block.records);
  }
  // `text` may be this very member, as when LayOutProcess calls; assigning it to itself changes
  // nothing.
  commandLine = text;
}

// Builds the whole list anew from `modules` in two passes, one to measure and one to write. A
// WOW64 process gets its 32-bit list here; its PEB64 is not touched.
void Process::LayOutLoaderList() {
  std::lock_guard<std::recursive_mutex> lock(listMutex);
  // A PEB a test took away names no list.
  if (!peb || !memory.Mapped(peb)) return;
  const LoaderRecords& loader = kind == ProcessKind::k64Bit ? k64BitLoader : k32BitLoader;
  const Records& records = *loader.records;
  std::vector<const Module*> listed;
  uint64_t bytes = loader.ldrDataBytes;
  for (const Module& module : modules) {
    if (module.wow64Side) continue;
    listed.push_back(&module);
    // An entry, then the path with its terminator, rounded up to 8 bytes: 20 characters take 42
    // bytes, rounded to 48. The step at the end of the writing loop must use the same sum, or
    // entries would run past the memory.
    bytes += loader.entryBytes + ((ReportedPath(*this, module).size() * 2 + 2 + 7) & ~uint64_t{7});
  }
  bytes = (bytes + kPageSize - 1) & ~uint64_t{kPageSize - 1};
  // The same memory while the list fits, so that laying it out again moves nothing else.
  if (loaderData && memory.AllocationAt(loaderData).second < bytes) {
    memory.Unmap(loaderData);
    loaderData = 0;
  }
  if (!loaderData) {
    loaderData = memory.FindFree(bytes, 0x00030000);
    memory.Map(loaderData, bytes, PAGE_READWRITE);
  }
  const uint64_t data = loaderData;
  WritePointer(memory, peb + loader.pebLdr, data, records);
  memory.WriteWord(data, loader.ldrDataBytes);
  memory.WriteWord(data + 4, 1);  // Initialized

  std::vector<uint64_t> entries;
  uint64_t at = data + loader.ldrDataBytes;
  // Entries follow the order of `modules`, so the main module, which LayOutProcess adds first,
  // heads both lists.
  for (const Module* module : listed) {
    entries.push_back(at);
    const std::wstring path = ReportedPath(*this, *module);
    const uint64_t text = at + loader.entryBytes;
    // What the name and information queries cannot read, the entry does not hold either.
    WritePointer(memory, at + loader.entryDllBase, module->informationError ? 0 : module->base, records);
    WritePointer(memory, at + loader.entryEntryPoint, module->entryPoint, records);
    // The size the module reports now, which a test may have changed since the image was mapped.
    memory.WriteWord(at + loader.entrySizeOfImage, module->size);
    memory.WriteText(text, path);
    // With a name error the lengths stay as they are and the text's address alone is 0.
    WriteCountedString(memory, at + loader.entryFullDllName, static_cast<uint32_t>(path.size() * 2),
                       module->nameError ? 0 : text, records);
    at = text + ((path.size() * 2 + 2 + 7) & ~uint64_t{7});
  }
  // Each list runs from its head through the entries and back, both ways.
  const std::pair<uint32_t, uint32_t> lists[] = {{loader.ldrLoadOrderList, loader.entryLoadOrderLinks},
                                                 {loader.ldrMemoryOrderList, loader.entryMemoryOrderLinks}};
  for (const auto& list : lists) {
    std::vector<uint64_t> links{data + list.first};
    // Links point at the links of the next entry, not at its start. In memory order a reader must
    // therefore subtract 8 (32-bit) or 0x10 (64-bit) to get the entry.
    for (uint64_t entry : entries) links.push_back(entry + list.second);
    for (size_t k = 0; k < links.size(); ++k) {
      // The head is link 0 and the remainder closes the ring. With two modules there are three
      // links: the last one's next is (2 + 1) % 3 = 0, and the head's previous is (0 + 2) % 3 = 2.
      // With no modules the head points to itself both ways.
      WritePointer(memory, links[k], links[(k + 1) % links.size()], records);
      WritePointer(memory, links[k] + records.pointer, links[(k + links.size() - 1) % links.size()], records);
    }
  }
}

void LayOutProcess(Process& process, Processes& processes, ProcessKind kind) {
  // Refuses the two mismatches in one test: both sides true is a 32-bit Windows process on the
  // 64-bit tool's machine, both false is a 64-bit Windows one on the 32-bit tool's.
  if ((kind == ProcessKind::k32Bit) == kTool64Bit)
    Unmodeled(kTool64Bit ? "a process of 32-bit Windows on the 64-bit tool's machine"
                         : "a process of 64-bit Windows laid out for the 32-bit tool (set native64Bit instead)");
  // These two come first: AddLibrary and AddThread stop without `processes`, and the kind decides
  // the addresses and record widths used below.
  process.processes = &processes;
  process.kind = kind;
  // Done before the first mapping, because the places of a native 64-bit process lie above 4 GB.
  if (kind != ProcessKind::k32Bit) process.memory.MakeSixtyFourBit();
  const Places& places = PlacesOf(kind);
  process.peb = places.peb;
  process.processParameters = places.parameters;
  LayOutPeb(process, places.peb, places.parameters, IsNative64(kind) ? k64BitRecords : k32BitRecords);
  if (kind == ProcessKind::kWow64) {
    process.peb64 = places.peb64;
    process.processParameters64 = places.parameters64;
    LayOutPeb(process, places.peb64, places.parameters64, k64BitRecords);
  } else if (kind == ProcessKind::k64Bit) {
    // The one PEB and parameters block under both names, as QueryInformationProcess reads `peb64`
    // for either kind.
    process.peb64 = process.peb;
    process.processParameters64 = process.processParameters;
  }
  process.LayOutCommandLine(process.commandLine);
  // Must be the first module added: the main thread below starts at the entry point of
  // `modules.front()`.
  process.AddModule(process.imagePath, places.image, kImageSize);
  for (const Library& library : processes.libraries)
    if (library.alwaysLoaded) process.AddLibrary(library.name);
  if (kind == ProcessKind::kWow64) AddWow64Side(process, processes);
  // Last, since the thread's TEB names the PEB and a WOW64 thread looks up wow64cpu.dll.
  process.AddThread(process.modules.front().entryPoint);
}

Thread& Process::AddThread(uint64_t startAddress, uint32_t stackSize, uint64_t parameter) {
  if (!processes) Unmodeled("a thread for a process the machine did not lay out");
  return LayOutThread(*this, processes->NextId(), startAddress, stackSize, parameter);
}

Thread& AddThreadWithId(Process& process, uint32_t id, uint64_t startAddress, uint32_t stackSize) {
  if (!process.processes) Unmodeled("a thread for a process the machine did not lay out");
  // Process and thread ids share one set of numbers, so the id is checked against both. The id of
  // a thread that has ended may be used again.
  if (process.processes->Find(id)) Unmodeled("a thread id that a process has");
  for (const auto& other : process.processes->list) {
    std::lock_guard<std::recursive_mutex> lock(other->listMutex);
    for (const auto& thread : other->threads)
      if (thread->id == id && !thread->Ended()) Unmodeled("a thread id that a running thread has");
  }
  return LayOutThread(process, id, startAddress, stackSize, 0);
}

}  // namespace winsim
