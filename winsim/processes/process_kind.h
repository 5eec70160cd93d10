// The kinds of process a machine lays out. The 32-bit tool's machine holds
// 32-bit processes only: on 64-bit Windows (SystemSettings::wow64) a native
// 64-bit one is a 32-bit one with Process::native64Bit set, since the 32-bit
// tool sees nothing of its layout. The 64-bit tool's machine is 64-bit
// Windows, whose processes are native 64-bit ones or WOW64 ones; the tool's
// own is a native one.
#pragma once
#include "winsim/core/tool_width.h"

namespace winsim {

enum class ProcessKind {
  k32Bit,  // a process of the 32-bit tool's machine
  kWow64,  // a 32-bit process of 64-bit Windows: its 32-bit view and WOW64's 64-bit side
  k64Bit,  // a native 64-bit process
};

// The kind of the tool's own process, which Processes::Add gives by default.
constexpr ProcessKind kToolKind = kTool64Bit ? ProcessKind::k64Bit : ProcessKind::k32Bit;

// Whether a process of that kind keeps 64-bit records (PEB, TEBs, stacks).
constexpr bool IsNative64(ProcessKind kind) { return kind == ProcessKind::k64Bit; }

}  // namespace winsim
