#include "services/reg_key_access.h"

#include <new>

#include "log/debug_agent.h"
#include "platform/scope_exit.h"
#include "platform/text.h"
#include "services/key_journal.h"
#include "services/key_object_name.h"
#include "services/process_owner.h"
#include "services/widened_dacl.h"

CRegKeyAccess::CRegKeyAccess(const wchar_t* keyPath) : CRegKeyAccess(HKEY_LOCAL_MACHINE, keyPath) {}

CRegKeyAccess::CRegKeyAccess(HKEY root, const wchar_t* keyPath) : rootKey(root), subKey{} {
  platform::CopyCut(subKey, keyPath, kServiceKeyPathUnits - 1);
}

CRegKeyAccess::~CRegKeyAccess() {
  if (savedDacl) RestoreDacl();
}

int CRegKeyAccess::Recover() {
  // A taken-over key goes back to its former owner on every path out, after
  // the key below is closed (it is declared later, so it goes first); the
  // journal entry goes too when the key is then as it was.
  bool taken = false;
  bool widened = false;
  PSID formerOwner = nullptr;
  platform::UniqueLocal formerDescriptor;
  platform::ScopeExit settle([&] {
    bool ownerBack = true;
    if (taken && formerOwner && formerDescriptor) ownerBack = RestoreOwner(std::move(formerDescriptor), formerOwner) != 0;
    if (!ownerBack) ownerLeftChanged = true;
    if (journaled && !widened && ownerBack) {
      ForgetJournaledKey(JournalEntryName(rootKey, subKey));
      journaled = false;
    }
  });

  platform::UniqueKey key;
  LONG opened = RegOpenKeyExW(rootKey, subKey, 0, WRITE_DAC, key.Receive());
  if (opened != ERROR_SUCCESS && opened != ERROR_ACCESS_DENIED) return 0;
  // A missing SID makes the widening below fail.
  PSID processOwner = nullptr;
  GetProcessOwnerSid(&processOwner);

  DWORD originalSize = 0;
  std::unique_ptr<BYTE[]> original;
  if (opened == ERROR_ACCESS_DENIED) {
    // Owner and DACL go to the journal before the owner changes, when the
    // key lets them be read; else the DACL alone goes there below.
    ReadSecurity(OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, originalSize, original);
    CDebugAgent::GetInstance()->Commit();
    if (original && !Journal(original.get(), originalSize)) return 0;
    if (!TakeOwnership(&formerOwner, formerDescriptor)) return 0;
    taken = true;
    if (RegOpenKeyExW(rootKey, subKey, 0, WRITE_DAC, key.Receive()) != ERROR_SUCCESS) return 0;
  }

  DWORD copySize = 0;
  std::unique_ptr<BYTE[]> copy;
  ReadDacl(copySize, copy);

  std::unique_ptr<BYTE[]> newAcl;
  if (!copy || !BuildWidenedDacl(copy.get(), processOwner, newAcl)) return 0;

  CDebugAgent::GetInstance()->Commit();
  if (!journaled) {
    if (!taken) ReadSecurity(OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, originalSize, original);
    const bool whole = original != nullptr;
    if (!Journal(whole ? original.get() : copy.get(), whole ? originalSize : copySize)) return 0;
  }

  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(newAcl.get()), FALSE))
    return 0;
  if (RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, &descriptor) != ERROR_SUCCESS) return 0;
  widened = true;

  // Only the widened DACL stays; the owner goes back as this returns.
  savedDacl = std::move(copy);
  return 1;
}

int CRegKeyAccess::RestoreDacl() {
  if (!savedDacl) return 0;
  std::unique_ptr<BYTE[]> copy = std::move(savedDacl);
  platform::UniqueKey key;
  if (RegOpenKeyExW(rootKey, subKey, 0, WRITE_DAC, key.Receive()) != ERROR_SUCCESS) return 0;
  CDebugAgent::GetInstance()->Commit();
  if (RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, copy.get()) != ERROR_SUCCESS) return 0;
  // An owner that could not be given back is left for the next run to put back.
  if (journaled && !ownerLeftChanged) {
    ForgetJournaledKey(JournalEntryName(rootKey, subKey));
    journaled = false;
  }
  return 1;
}

bool CRegKeyAccess::Journal(const BYTE* descriptor, DWORD size) {
  journaled = JournalKeySecurity(JournalEntryName(rootKey, subKey), descriptor, size);
  return journaled;
}

int CRegKeyAccess::TakeOwnership(PSID* formerOwner, platform::UniqueLocal& formerDescriptor) {
  *formerOwner = nullptr;
  formerDescriptor.Reset();
  wchar_t name[kKeyObjectNameUnits];
  if (!BuildKeyObjectName(rootKey, subKey, name)) return 0;
  PSID processOwner = nullptr;
  if (!GetProcessOwnerSid(&processOwner) || !processOwner) return 0;

  // Without the former owner the ownership is still taken, with no way back.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(name, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, formerOwner, nullptr, nullptr,
                            nullptr, &descriptor) == ERROR_SUCCESS)
    formerDescriptor.Reset(descriptor);
  else
    *formerOwner = nullptr;

  if (SetNamedSecurityInfoW(name, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, processOwner, nullptr, nullptr,
                            nullptr) == ERROR_SUCCESS)
    return 1;
  *formerOwner = nullptr;
  formerDescriptor.Reset();
  return 0;
}

int CRegKeyAccess::RestoreOwner(platform::UniqueLocal formerDescriptor, PSID formerOwner) {
  if (!formerDescriptor || !formerOwner) return 0;
  wchar_t name[kKeyObjectNameUnits];
  if (!BuildKeyObjectName(rootKey, subKey, name)) return 0;
  return SetNamedSecurityInfoW(name, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, formerOwner, nullptr, nullptr,
                               nullptr) == ERROR_SUCCESS
             ? 1
             : 0;
}

void CRegKeyAccess::ReadDacl(DWORD& size, std::unique_ptr<BYTE[]>& copy) {
  ReadSecurity(DACL_SECURITY_INFORMATION, size, copy);
}

void CRegKeyAccess::ReadSecurity(SECURITY_INFORMATION parts, DWORD& size, std::unique_ptr<BYTE[]>& copy) {
  size = 0;
  copy.reset();
  platform::UniqueKey key;
  if (RegOpenKeyExW(rootKey, subKey, 0, READ_CONTROL, key.Receive()) != ERROR_SUCCESS) return;
  DWORD needed = 0;
  if (RegGetKeySecurity(key.Get(), parts, nullptr, &needed) != ERROR_INSUFFICIENT_BUFFER || needed == 0) return;
  copy.reset(new (std::nothrow) BYTE[needed]);
  if (!copy) return;
  if (RegGetKeySecurity(key.Get(), parts, copy.get(), &needed) != ERROR_SUCCESS) {
    copy.reset();
    return;
  }
  size = needed;
}
