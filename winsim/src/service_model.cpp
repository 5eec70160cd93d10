// The service database of the simulated manager.
#include <algorithm>

#include "winsim/machine.h"

namespace winsim {

namespace {
wchar_t Folded(wchar_t unit) { return unit >= L'A' && unit <= L'Z' ? unit + 32 : unit; }

bool SameNameNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (Folded(a[k]) != Folded(b[k])) return false;
  return true;
}

bool NameBefore(const Service* a, const Service* b) {
  return std::lexicographical_compare(a->name.begin(), a->name.end(), b->name.begin(), b->name.end(),
                                      [](wchar_t x, wchar_t y) { return Folded(x) < Folded(y); });
}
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
