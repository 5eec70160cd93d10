/*
 * Settles in the constructor how one process's records are reached; the reads of the PEB, stack
 * base and stack pointer then branch on that kind_. Native kinds go straight to the address the
 * basic information gives. A WOW64 process first needs its 32-bit blocks located, which FindTeb32
 * does for a thread by trying candidate addresses. ReadPeb falls back on the threads in
 * g_ThreadSnapshot, so that fallback finds nothing unless the snapshot was filled before. Failed
 * reads return false, as a kNone view does throughout.
 */
#include "threads/process_view.h"

#include "platform/named_function.h"
#include "platform/owner.h"
#include "threads/thread_snapshot.h"

ProcessView::ProcessView(platform::ProcessWidth width) {
  if (!platform::BuildReads(width)) return;
  if (!platform::ReadThroughWow64(width)) {
    kind_ = width == platform::ProcessWidth::k64Bit ? Kind::k64Bit : Kind::k32Bit;
    return;
  }
  wow64GetThreadContext_ =
      FunctionFrom<Wow64GetThreadContextFn>(platform::FindKernel32Function("Wow64GetThreadContext"));
  // Without the function kind_ stays kNone, so StackPointer may call the pointer unchecked once it
  // sees kWow64.
  if (wow64GetThreadContext_) kind_ = Kind::kWow64;
}

ProcessView ProcessView::Own() {
  return ProcessView(platform::kToolWidth);
}

bool ProcessView::FindTeb32(NtQueryInformationThreadFn query, HANDLE thread, HANDLE process, uint32_t& teb32,
                            TebHead32& head) const {
  ThreadBasics basics = {};
  if (!QueryThreadBasic(query, thread, basics)) return false;
  int32_t offset = 0;
  // A failed read does not end the search, since the fixed offset is tried as well.
  platform::ReadRemote(process, basics.tebBaseAddress + kTeb64WowTebOffset, &offset, sizeof offset);
  // Where the system names no offset (or a field of another meaning reads
  // there), the 32-bit block follows the 64-bit one; only a block whose
  // Self pointer names it counts.
  const int64_t candidates[] = {offset, kTeb32AfterTeb64};
  for (int64_t candidate : candidates) {
    if (candidate == 0) continue;
    // The offset is signed and widened before the unsigned sum, so a negative one wraps round to a
    // subtraction: base 0x300000 with offset -0x2000 gives 0x2FE000.
    uint64_t address = basics.tebBaseAddress + static_cast<uint64_t>(candidate);
    // A 32-bit block has to lie below 4 GB; this also keeps the narrowing to teb32 lossless.
    if (address > 0xFFFFFFFFu) continue;
    TebHead32 read = {};
    if (platform::ReadRemote(process, address, &read, sizeof read) && read.self == address) {
      teb32 = static_cast<uint32_t>(address);
      head = read;
      return true;
    }
  }
  return false;
}

bool ProcessView::ReadPeb(platform::NtQueryInformationProcessFn query, HANDLE process, DWORD processId,
                          unsigned char* bytes) const {
  // `bytes` must have room for this many bytes: 472 in the 32-bit layout, 0x28 in the 64-bit one.
  // kPebRoom covers both.
  const size_t size = CommandLine().pebBytesRead;
  switch (kind_) {
    case Kind::kNone:
      return false;
    case Kind::k32Bit: {
      ProcessBasicInformation32 basic = {};
      return query(process, kProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
             platform::ReadRemote(process, basic.pebBaseAddress, bytes, size);
    }
    case Kind::k64Bit: {
      ProcessBasicInformation64 basic = {};
      return query(process, kProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
             platform::ReadRemote(process, basic.pebBaseAddress, bytes, size);
    }
    case Kind::kWow64:
      break;
  }
  // Windows names the 32-bit PEB (Wine answers 1); else a thread's 32-bit
  // information block names it.
  uint32_t peb32 = 0;
  if (platform::QueryWow64Peb(query, process, peb32) && platform::ReadRemote(process, peb32, bytes, size)) return true;
  NtQueryInformationThreadFn threadQuery = FindNtQueryInformationThread();
  // The process's threads are tried in turn until one leads to a readable PEB; a thread that
  // cannot be opened or whose block is not found is just passed over.
  for (const ThreadEntry& entry : g_ThreadSnapshot.get()) {
    if (entry.ownerProcessId != processId) continue;
    platform::UniqueHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.threadId));
    uint32_t teb32 = 0;
    TebHead32 head = {};
    uint32_t address = 0;
    if (thread && FindTeb32(threadQuery, thread.Get(), process, teb32, head) &&
        platform::ReadRemote(process, teb32 + kTeb32Peb, &address, sizeof address) && address != 0 &&
        platform::ReadRemote(process, address, bytes, size))
      return true;
  }
  return false;
}

bool ProcessView::StackBase(NtQueryInformationThreadFn query, HANDLE thread, HANDLE process,
                            uint64_t& stackBase) const {
  switch (kind_) {
    case Kind::kNone:
      return false;
    case Kind::k32Bit: {
      ThreadBasics basics = {};
      uint32_t head[2] = {};  // the exception list, then the stack base
      if (!QueryThreadBasic(query, thread, basics) || !platform::ReadRemote(process, basics.tebBaseAddress, head, sizeof head))
        return false;
      // The 4-byte value widens to 64 bits here, so callers handle one type for both widths.
      stackBase = head[1];
      return true;
    }
    case Kind::k64Bit: {
      ThreadBasics basics = {};
      uint64_t base = 0;
      if (!QueryThreadBasic(query, thread, basics) ||
          !platform::ReadRemote(process, basics.tebBaseAddress + kTeb64StackBase, &base, sizeof base))
        return false;
      stackBase = base;
      return true;
    }
    case Kind::kWow64: {
      uint32_t teb32 = 0;
      TebHead32 head = {};
      if (!FindTeb32(query, thread, process, teb32, head)) return false;
      // FindTeb32 has already read the block's head to check it, so no second read is needed.
      stackBase = head.stackBase;
      return true;
    }
  }
  return false;
}

bool ProcessView::StackPointer(HANDLE thread, uint64_t& stackPointer) const {
  switch (kind_) {
    case Kind::kNone:
      return false;
    case Kind::k64Bit: {
      ThreadContext64 context = {};
      // GetThreadContext fills only the register groups these flags name; rsp belongs to the
      // control group.
      context.contextFlags = kContext64Full;
      if (!GetThreadContext(thread, reinterpret_cast<CONTEXT*>(&context))) return false;
      stackPointer = context.rsp;
      return true;
    }
    case Kind::k32Bit:
    case Kind::kWow64: {
      ThreadContext32 context = {};
      context.contextFlags = kContextFull;
      // In the 64-bit build GetThreadContext fills the x64 record, which does not fit
      // ThreadContext32, so a WOW64 thread goes through the function the constructor looked up.
      BOOL read = kind_ == Kind::kWow64 ? wow64GetThreadContext_(thread, &context)
                                        : GetThreadContext(thread, reinterpret_cast<CONTEXT*>(&context));
      if (!read) return false;
      stackPointer = context.esp;
      return true;
    }
  }
  return false;
}
