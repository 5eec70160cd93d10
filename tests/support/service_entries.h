// Service entries for test machines, shared by the host tests and the
// service scan fuzz target: the Services key's paths, the host line, the key
// descriptors a worm's entry may carry, and a Services subkey with its
// ImagePath and, below it, a Parameters key with its ServiceDll.
#pragma once
#include <string>

#include "winsim/machine/machine.h"

namespace scenario {

const wchar_t kServicesControl[] = L"HKLM\\SYSTEM\\CurrentControlSet\\Services";
const wchar_t kServicesPath[] = L"SYSTEM\\CurrentControlSet\\Services";
// What a record's keyPath starts with.
const wchar_t kServiceKeyPrefix[] = L"SYSTEM\\CurrentControlSet\\Services\\";
const wchar_t kNetsvcsHost[] = L"%SystemRoot%\\System32\\svchost.exe -k netsvcs";
const wchar_t kDefaultSecurity[] = L"O:BAG:SYD:(A;;KA;;;BA)(A;;KA;;;SY)(A;;KR;;;BU)";
// Refuses reading, WRITE_DAC and even a look at its owner to administrators.
const wchar_t kLockedSecurity[] = L"O:SYG:SYD:(D;;KA;;;BA)(A;;KA;;;SY)";
// Refuses reading but lets administrators read its owner and change its DACL.
const wchar_t kReadDeniedSecurity[] = L"O:SYG:SYD:(D;;0x19;;;BA)(A;;0x60000;;;BA)(A;;KA;;;SY)";
// Refuses reading and WRITE_DAC but lets administrators read its owner: only
// taking ownership opens it, and it can be handed back.
const wchar_t kOwnerReadableSecurity[] = L"O:SYG:SYD:(D;;0x19;;;BA)(A;;RC;;;BA)(A;;KA;;;SY)";

// A key that refuses reading to everyone but lets administrators read and
// write its DACL, padded with allow ACEs for SYSTEM to an ACL of 65,532 bytes, the
// most an ACL holds. With the administrators' allow in place of the deny it
// would need 4 bytes more than that.
inline std::wstring PaddedLockedSecurity() {
  std::wstring sddl = L"O:SYG:SYD:(D;;0x19;;;WD)(A;;0x60000;;;BA)";
  for (int k = 0; k < 3274; ++k) sddl += L"(A;;KR;;;SY)";
  return sddl;
}

struct Service {
  std::wstring name;
  const wchar_t* imagePath = kNetsvcsHost;  // null: no ImagePath value
  const wchar_t* serviceDll = L"%SystemRoot%\\System32\\evil.dll";  // null: no ServiceDll value
  bool parameters = true;  // whether the Parameters key exists
  const wchar_t* keySecurity = kDefaultSecurity;
  const wchar_t* parametersSecurity = kDefaultSecurity;
};

inline std::wstring ControlPath(const std::wstring& name) { return std::wstring(kServicesControl) + L"\\" + name; }
inline std::wstring KeyPath(const std::wstring& name) { return std::wstring(kServicesPath) + L"\\" + name; }

inline void AddService(winsim::Machine& machine, const Service& service) {
  std::wstring key = ControlPath(service.name);
  machine.registry.CreateKey(key);
  if (service.imagePath) machine.registry.SetString(key, L"ImagePath", service.imagePath, 2 /* REG_EXPAND_SZ */);
  if (service.parameters) {
    machine.registry.CreateKey(key + L"\\Parameters");
    if (service.serviceDll)
      machine.registry.SetString(key + L"\\Parameters", L"ServiceDll", service.serviceDll, 2 /* REG_EXPAND_SZ */);
    machine.registry.SetSecurity(key + L"\\Parameters", service.parametersSecurity);
  }
  machine.registry.SetSecurity(key, service.keySecurity);
}

}  // namespace scenario
