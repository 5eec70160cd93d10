/*
 * Loads the provider library when a ProviderForCall is constructed and frees it when that object
 * is destroyed, so the load lasts for its scope. Both ends put back the caller's last error. A
 * per-process counter records the loads that found the library not yet mapped.
 */
#include "winsim/trust/crypto_provider.h"

#include <string>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/processes/libraries.h"
#include "winsim/trust/trust_store.h"
#include "winsim/win32.h"

namespace winsim {

const wchar_t kCryptoProviderLibrary[] = L"rsaenh.dll";

namespace {

const int kMappingsKey = 0;

// The library exports its provider entry points; the tool calls none of them.
const ExportRegistration kProviderExport(kCryptoProviderLibrary, "CPAcquireContext", nullptr, 0x1000);

std::wstring ProviderPath() { return std::wstring(kSystemFolder) + L"\\" + kCryptoProviderLibrary; }

}  // namespace

uint32_t CryptoProviderMappings(Machine& machine) { return machine.ProcessSlot<uint32_t>(&kMappingsKey); }

ProviderForCall::ProviderForCall() {
  Machine& machine = Machine::Current();
  Processes& processes = machine.processes;
  const Library* library = processes.FindLibrary(kCryptoProviderLibrary);
  if (!library) return;
  // Must be asked before the load, after which the module is mapped either way.
  bool mapped = processes.Self().ModuleAt(library->base) != nullptr;
  // The system's own load keeps the caller's last error.
  DWORD saved = GetLastError();
  library_ = LoadLibraryExW(ProviderPath().c_str(), nullptr, 0);
  SetLastErrorValue(saved);
  if (library_ && !mapped) ++machine.ProcessSlot<uint32_t>(&kMappingsKey);
}

ProviderForCall::~ProviderForCall() {
  // With the library absent or the load failed there is no reference to give back.
  if (!library_) return;
  DWORD saved = GetLastError();
  FreeLibrary(library_);
  SetLastErrorValue(saved);
}

}  // namespace winsim
