// How the tool reads the records of one process: the layouts of the
// process's width and the way to reach them, chosen once per process.
// The 32-bit build reads 32-bit processes; the 64-bit build reads native
// 64-bit processes and, through their 32-bit view, WOW64 ones.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/process_width.h"
#include "platform/win32.h"
#include "threads/native_calls.h"
#include "threads/remote_layouts.h"

class ProcessView {
 public:
  explicit ProcessView(platform::ProcessWidth width);
  // The tool's own process, in the tool's own width.
  static ProcessView Own();

  // Whether this build reads such a process at all. It does not read one
  // it cannot follow: a 64-bit process seen by the 32-bit build, one whose
  // width it could not learn, or a WOW64 process on a system without
  // Wow64GetThreadContext (Windows XP x64), whose threads it cannot judge.
  bool Readable() const { return kind_ != Kind::kNone; }
  // A 64-bit process: 8-byte pointers and stack words, shown in 16 digits.
  bool Wide() const { return kind_ == Kind::k64Bit; }
  size_t WordBytes() const { return Wide() ? 8 : 4; }

  // Where the command line lies below the process environment block.
  const CommandLineLayout& CommandLine() const { return Wide() ? kCommandLine64 : kCommandLine32; }
  // The first CommandLine().pebBytesRead bytes of the process environment
  // block (the 32-bit one of a WOW64 process); false when it cannot be found or read.
  bool ReadPeb(platform::NtQueryInformationProcessFn query, HANDLE process, DWORD processId, unsigned char* bytes) const;

  // A thread's stack base, from its thread information block.
  bool StackBase(NtQueryInformationThreadFn query, HANDLE thread, HANDLE process, uint64_t& stackBase) const;
  // A thread's stack pointer, from its context (the caller suspends it).
  bool StackPointer(HANDLE thread, uint64_t& stackPointer) const;

 private:
  enum class Kind {
    kNone,   // not read
    k32Bit,  // a 32-bit process seen by the 32-bit build
    k64Bit,  // a 64-bit process seen by the 64-bit build
    kWow64,  // a WOW64 process seen by the 64-bit build
  };
  typedef BOOL(WINAPI* Wow64GetThreadContextFn)(HANDLE thread, void* context);

  // A WOW64 thread's 32-bit information block, checked by its Self pointer.
  bool FindTeb32(NtQueryInformationThreadFn query, HANDLE thread, HANDLE process, uint32_t& teb32,
                 TebHead32& head) const;

  Kind kind_ = Kind::kNone;
  Wow64GetThreadContextFn wow64GetThreadContext_ = nullptr;
};
