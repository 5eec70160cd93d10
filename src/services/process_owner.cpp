#include "services/process_owner.h"

#include "platform/owner.h"

platform::ProcessWide<PSECURITY_DESCRIPTOR> g_ProcessOwnerDescriptor;

int GetProcessOwnerSid(PSID* sid) {
  if (!sid) return 0;
  PSECURITY_DESCRIPTOR& cached = g_ProcessOwnerDescriptor.get();
  if (cached) {
    BOOL defaulted = FALSE;
    if (GetSecurityDescriptorOwner(cached, sid, &defaulted)) return *sid != nullptr;
    // A cached descriptor that cannot be read is fetched anew.
    LocalFree(cached);
    cached = nullptr;
    *sid = nullptr;
  }
  platform::UniqueHandle process(OpenProcess(READ_CONTROL, FALSE, GetCurrentProcessId()));
  if (!process) return 0;
  if (GetSecurityInfo(process.Get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, sid, nullptr, nullptr, nullptr,
                      &cached) != ERROR_SUCCESS) {
    *sid = nullptr;
    return 0;
  }
  return *sid != nullptr;
}
