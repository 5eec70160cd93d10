// Thread contexts read from outside: GetThreadContext in the record of the
// tool's processor and, for the 64-bit tool, Wow64GetThreadContext (kernel32,
// by name) with a WOW64 thread's x86 registers.
//
// The 64-bit tool's GetThreadContext needs a record on a 16-byte boundary,
// as 64-bit Windows does (ERROR_NOACCESS otherwise). Of a WOW64 thread it
// gives the registers of its 64-bit side: Rsp in WOW64's 64-bit stack, Rip
// in wow64cpu.dll; SystemSettings::wow64WithoutNativeSide gives its 32-bit
// registers zero-extended instead, as Wine does. Wow64GetThreadContext of a
// native 64-bit thread fails with ERROR_INVALID_PARAMETER.
#include <cstring>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/system/system.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

// The x86 registers the flags ask for; false (with the error set) when the
// thread cannot give them.
BOOL FillX86(HANDLE thread, WOW64_CONTEXT* context) {
  if (!context) Unmodeled("a context call without a context record");
  DWORD flags = context->ContextFlags;
  if (!(flags & WOW64_CONTEXT_i386) || (flags & ~WOW64_CONTEXT_ALL)) Unmodeled("a context call with these flags");
  auto named = ThreadHandleWith(thread, THREAD_GET_CONTEXT);
  if (!named) return FALSE;
  const Thread& target = *named->thread;
  if (named->process->native64Bit || IsNative64(target.kind)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (target.fails.context) return Fail(target.fails.context, FALSE);
  const ThreadRegisters& r = target.context;
  auto part = [flags](DWORD which) { return (flags & which & 0xFFFF) != 0; };
  if (part(WOW64_CONTEXT_CONTROL)) {
    context->Ebp = r.Ebp;
    context->Eip = r.Eip;
    context->SegCs = r.SegCs;
    context->EFlags = r.EFlags;
    context->Esp = r.Esp;
    context->SegSs = r.SegSs;
  }
  if (part(WOW64_CONTEXT_INTEGER)) {
    context->Edi = r.Edi;
    context->Esi = r.Esi;
    context->Ebx = r.Ebx;
    context->Edx = r.Edx;
    context->Ecx = r.Ecx;
    context->Eax = r.Eax;
  }
  if (part(WOW64_CONTEXT_SEGMENTS)) {
    context->SegGs = r.SegGs;
    context->SegFs = r.SegFs;
    context->SegEs = r.SegEs;
    context->SegDs = r.SegDs;
  }
  // No debug registers are set and the FPU state is the initial one: zeros.
  if (part(WOW64_CONTEXT_DEBUG_REGISTERS))
    context->Dr0 = context->Dr1 = context->Dr2 = context->Dr3 = context->Dr6 = context->Dr7 = 0;
  if (part(WOW64_CONTEXT_FLOATING_POINT)) context->FloatSave = WOW64_FLOATING_SAVE_AREA{};
  return TRUE;
}

#if defined(KARVELON_TOOL_64BIT)

// What a 64-bit reader gets of a WOW64 thread whose WOW64 has no 64-bit side.
ThreadRegisters64 Widened(const ThreadRegisters& r) {
  ThreadRegisters64 wide;
  wide.Rip = r.Eip, wide.Rsp = r.Esp, wide.Rbp = r.Ebp;
  wide.Rax = r.Eax, wide.Rbx = r.Ebx, wide.Rcx = r.Ecx, wide.Rdx = r.Edx, wide.Rsi = r.Esi, wide.Rdi = r.Edi;
  wide.EFlags = r.EFlags;
  wide.SegCs = static_cast<uint16_t>(r.SegCs), wide.SegSs = static_cast<uint16_t>(r.SegSs);
  wide.SegDs = static_cast<uint16_t>(r.SegDs), wide.SegEs = static_cast<uint16_t>(r.SegEs);
  wide.SegFs = static_cast<uint16_t>(r.SegFs), wide.SegGs = static_cast<uint16_t>(r.SegGs);
  return wide;
}

BOOL FillX64(HANDLE thread, CONTEXT* context) {
  auto named = ThreadHandleWith(thread, THREAD_GET_CONTEXT);
  if (!named) return FALSE;
  if (HandleValue(context) % alignof(CONTEXT)) return Fail(ERROR_NOACCESS, FALSE);
  DWORD flags = context->ContextFlags;
  if (!(flags & CONTEXT_AMD64) || (flags & ~CONTEXT_ALL)) Unmodeled("GetThreadContext with these context flags");
  const Thread& target = *named->thread;
  if (target.fails.context) return Fail(target.fails.context, FALSE);
  const bool narrow = target.kind == ProcessKind::kWow64 && SettingsOf(Machine::Current()).wow64WithoutNativeSide;
  const ThreadRegisters64 r = narrow ? Widened(target.context) : target.context64;
  auto part = [flags](DWORD which) { return (flags & which & 0xFFFF) != 0; };
  if (part(CONTEXT_CONTROL)) {
    context->SegCs = r.SegCs;
    context->SegSs = r.SegSs;
    context->EFlags = r.EFlags;
    context->Rsp = r.Rsp;
    context->Rip = r.Rip;
  }
  if (part(CONTEXT_INTEGER)) {
    context->Rax = r.Rax, context->Rcx = r.Rcx, context->Rdx = r.Rdx, context->Rbx = r.Rbx;
    context->Rbp = r.Rbp, context->Rsi = r.Rsi, context->Rdi = r.Rdi;
    context->R8 = r.R8, context->R9 = r.R9, context->R10 = r.R10, context->R11 = r.R11;
    context->R12 = r.R12, context->R13 = r.R13, context->R14 = r.R14, context->R15 = r.R15;
  }
  if (part(CONTEXT_SEGMENTS)) {
    context->SegDs = r.SegDs;
    context->SegEs = r.SegEs;
    context->SegFs = r.SegFs;
    context->SegGs = r.SegGs;
  }
  // No debug registers are set and the FPU state is one a test never sets: zeros.
  if (part(CONTEXT_DEBUG_REGISTERS))
    context->Dr0 = context->Dr1 = context->Dr2 = context->Dr3 = context->Dr6 = context->Dr7 = 0;
  if (part(CONTEXT_FLOATING_POINT)) {
    context->MxCsr = 0;
    std::memset(context->FltSave, 0, sizeof context->FltSave);
  }
  return TRUE;
}

#endif

}  // namespace
}  // namespace winsim

BOOL GetThreadContext(HANDLE thread, LPCONTEXT context) {
  if (!context) winsim::Unmodeled("GetThreadContext without a context record");
#if defined(KARVELON_TOOL_64BIT)
  return winsim::FillX64(thread, context);
#else
  return winsim::FillX86(thread, context);
#endif
}

BOOL Wow64GetThreadContext(HANDLE thread, PWOW64_CONTEXT context) {
  if (!winsim::kTool64Bit) winsim::Unmodeled("Wow64GetThreadContext from the 32-bit tool");
  return winsim::FillX86(thread, context);
}

namespace {
// Vista x64 and later have it; Windows XP x64 does not (MakeWindowsXp64).
winsim::ExportRegistration g_Wow64GetThreadContextExport(L"kernel32.dll", "Wow64GetThreadContext",
                                                         winsim::AsFarProc(&Wow64GetThreadContext), 0,
                                                         winsim::kTool64Bit);
}  // namespace
