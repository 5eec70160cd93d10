// The service database of the simulated manager.
#include <algorithm>
#include "winsim/core/text.h"

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"

namespace winsim {

namespace {
bool SameNameNoCase(const std::wstring& a, const std::wstring& b) { return EqualNoCase(a, b); }
bool NameBefore(const Service* a, const Service* b) { return LessNoCase(a->name, b->name); }
}  // namespace

Service& ServiceManager::Add(const std::wstring& name, const std::wstring& displayName,
                             const std::wstring& binaryPath, uint32_t startType) {
  if (Find(name)) Unmodeled("two services of one name");
  services_.emplace_back();
  Service& service = services_.back();
  service.name = name;
  service.displayName = displayName;
  service.binaryPath = binaryPath;
  service.startType = startType;
  return service;
}

Service* ServiceManager::Find(const std::wstring& name) {
  for (auto& service : services_)
    if (SameNameNoCase(service.name, name)) return &service;
  return nullptr;
}

std::vector<Service*> ServiceManager::InOrder() {
  std::vector<Service*> ordered;
  for (auto& service : services_) ordered.push_back(&service);
  std::stable_sort(ordered.begin(), ordered.end(), NameBefore);
  return ordered;
}

}  // namespace winsim
