#include "services/process_owner.h"

platform::ProcessWide<platform::UniqueLocal> g_ProcessOwnerDescriptor;

int GetProcessOwnerSid(PSID* sid) {
  if (!sid) return 0;
  platform::UniqueLocal& cached = g_ProcessOwnerDescriptor.get();
  if (cached) {
    BOOL defaulted = FALSE;
    if (GetSecurityDescriptorOwner(cached.Get(), sid, &defaulted)) return *sid != nullptr;
    // A cached descriptor that cannot be read is fetched anew.
    cached.Reset();
    *sid = nullptr;
  }
  platform::UniqueHandle process(OpenProcess(READ_CONTROL, FALSE, GetCurrentProcessId()));
  if (!process) return 0;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(process.Get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, sid, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    *sid = nullptr;
    return 0;
  }
  cached.Reset(descriptor);
  return *sid != nullptr;
}
