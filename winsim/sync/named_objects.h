// Named kernel objects (mutexes, events), the private namespaces that hold
// some of them, and the directory of global names. One ObjectNamespace can be
// shared by machines that stand for two processes of one computer, in the
// same or other sessions: what one creates, the other finds.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "winsim/core/handle_table.h"
#include "winsim/security/security.h"

namespace winsim {

struct Token;

enum class NamedKind { kMutex, kEvent };

struct NamedObject : KernelObject {
  NamedKind kind = NamedKind::kMutex;
  std::string description;  // "mutex Global\\x", for leak reports
  SecurityParts security;   // generic rights already mapped to the kind's own
  const char* Kind() const override { return description.c_str(); }
};

// The objects of one directory: the global names, or one private namespace's.
class ObjectDirectory {
 public:
  // Another process holds an object of this kind and security (security
  // text with its owner) under `name` until ReleaseHeld.
  void Hold(const std::wstring& name, NamedKind kind, const std::wstring& security);
  void ReleaseHeld(const std::wstring& name);
  bool Exists(const std::wstring& name) const;
  // The existing mutex of this name (MUTEX_ALL_ACCESS checked against its
  // DACL) or a new one with `security`; null with `error` set when an
  // object of another kind has the name (6) or access is denied (5).
  std::shared_ptr<NamedObject> CreateMutex(const std::wstring& name, const std::wstring& shownName,
                                           const SecurityParts& security, const Token& token, bool& existed,
                                           uint32_t& error);

 private:
  struct Entry {
    std::weak_ptr<NamedObject> object;
    std::shared_ptr<NamedObject> held;  // kept alive by another process
  };
  std::map<std::wstring, Entry> entries_;  // by name; names are case-sensitive
};

// A private namespace: found by its boundary (name and SIDs, in any order),
// never by the alias that each process gives it.
struct PrivateNamespace {
  std::wstring boundaryName;
  std::vector<std::wstring> boundarySids;  // "S-1-5-32-544", sorted
  SecurityParts security;
  ObjectDirectory objects;
};

// What CreateBoundaryDescriptorW hands out.
struct BoundaryDescriptor : KernelObject {
  std::wstring name;
  std::vector<std::wstring> sids;
  std::string description;
  const char* Kind() const override { return description.c_str(); }
};

// A process's open handle to a private namespace, under its alias.
struct NamespaceHandle : KernelObject {
  std::shared_ptr<PrivateNamespace> space;
  std::wstring alias;
  std::string description;
  const char* Kind() const override { return description.c_str(); }
};

class ObjectNamespace {
 public:
  // Another process holds a global mutex of this name until ReleaseHeld: an
  // administrator's (owner Administrators, DACL for Administrators and
  // SYSTEM) or, with `deniesOthers`, another account's whose DACL grants
  // only that account (an open then fails with ERROR_ACCESS_DENIED).
  void HoldMutex(const std::wstring& name, bool deniesOthers = false);
  // Another process holds a global object of any kind and security.
  void Hold(const std::wstring& name, NamedKind kind, const std::wstring& security);
  void ReleaseHeld(const std::wstring& name);
  // Whether a global object of this name exists: held by a handle or by Hold.
  bool Exists(const std::wstring& name) const;
  // A system that refuses the "Global\" prefix fails such names with this
  // error (0: the prefix is understood).
  uint32_t globalPrefixError = 0;

  // Another process keeps a private namespace of this boundary open (for
  // as long as this machine's namespace lives), with this security text;
  // its objects can then be held through the result.
  PrivateNamespace& HoldPrivateNamespace(const std::wstring& boundaryName, std::vector<std::wstring> sids,
                                         const std::wstring& security);
  // The open namespace of this boundary; nullptr when there is none.
  PrivateNamespace* FindPrivateNamespace(const std::wstring& boundaryName, std::vector<std::wstring> sids) const;

  // For CreatePrivateNamespaceW: a new namespace, or null with `error`
  // (183 when one of this boundary is open, 5 when the token lacks one of
  // the boundary's SIDs).
  std::shared_ptr<PrivateNamespace> CreatePrivateNamespace(const BoundaryDescriptor& boundary,
                                                           const SecurityParts& security, const Token& token,
                                                           uint32_t& error);
  // For OpenPrivateNamespaceW: null with `error` (2 when none is open, 5
  // when its DACL does not grant the token every right).
  std::shared_ptr<PrivateNamespace> OpenPrivateNamespace(const BoundaryDescriptor& boundary, const Token& token,
                                                         uint32_t& error);

  // For CreateMutexW on a name without a namespace alias.
  std::shared_ptr<NamedObject> CreateMutex(const std::wstring& name, const SecurityParts& security,
                                           const Token& token, bool& existed, uint32_t& error);

 private:
  ObjectDirectory global_;
  std::map<std::wstring, std::weak_ptr<PrivateNamespace>> namespaces_;  // by boundary
  std::vector<std::shared_ptr<PrivateNamespace>> heldNamespaces_;
};

// Rights: a mutex's and an event's all-access, and the directory rights a namespace's
// DACL must grant for an open.
constexpr uint32_t kMutexAllAccess = 0x001F0001;
constexpr uint32_t kEventAllAccess = 0x001F0003;
constexpr uint32_t kDirectoryAllAccess = 0x000F000F;
// `parts` with GENERIC_ALL in its DACL's ACEs replaced by `allAccess`, as
// Windows maps the generic rights of a new object.
SecurityParts WithGenericAllMapped(SecurityParts parts, uint32_t allAccess);

}  // namespace winsim
