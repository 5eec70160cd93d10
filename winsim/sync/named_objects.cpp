#include "winsim/sync/named_objects.h"

#include "winsim/core/text.h"
#include "winsim/core/unmodeled.h"

namespace winsim {
namespace {

const wchar_t kGlobalPrefix[] = L"Global\\";

bool HasGlobalPrefix(const std::wstring& name) { return name.compare(0, 7, kGlobalPrefix) == 0; }

std::shared_ptr<MutexObject> NewMutex(const std::wstring& name) {
  auto object = std::make_shared<MutexObject>();
  object->description = "mutex " + NarrowForReport(name);
  return object;
}

}  // namespace

void ObjectNamespace::HoldMutex(const std::wstring& name, bool deniesOthers) {
  Entry& entry = entries_[name];
  entry.held = entry.object.lock();
  if (!entry.held) entry.held = NewMutex(name);
  entry.object = entry.held;
  entry.deniesOthers = deniesOthers;
}

void ObjectNamespace::ReleaseHeld(const std::wstring& name) {
  auto it = entries_.find(name);
  if (it == entries_.end() || !it->second.held) Unmodeled("ReleaseHeld of a mutex nobody else holds");
  it->second.held.reset();
  it->second.deniesOthers = false;
}

bool ObjectNamespace::Exists(const std::wstring& name) const {
  auto it = entries_.find(name);
  return it != entries_.end() && !it->second.object.expired();
}

std::shared_ptr<MutexObject> ObjectNamespace::CreateMutex(const std::wstring& name, bool& existed, uint32_t& error) {
  existed = false;
  error = 0;
  if (HasGlobalPrefix(name) && globalPrefixError) {
    error = globalPrefixError;
    return nullptr;
  }
  // Only "Global\" is modelled; "Local\", "Session\" and other backslashes are not.
  std::wstring rest = HasGlobalPrefix(name) ? name.substr(7) : name;
  if (rest.empty() || rest.find(L'\\') != std::wstring::npos) Unmodeled("a mutex name of this form: " + NarrowForReport(name));
  Entry& entry = entries_[name];
  std::shared_ptr<MutexObject> object = entry.object.lock();
  if (object) {
    if (entry.deniesOthers) {
      error = 5;  // ERROR_ACCESS_DENIED
      return nullptr;
    }
    existed = true;
    return object;
  }
  object = NewMutex(name);
  entry.object = object;
  return object;
}

}  // namespace winsim
