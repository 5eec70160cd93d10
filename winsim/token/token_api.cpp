// OpenProcessToken, LookupPrivilegeValueW, AdjustTokenPrivileges and
// GetTokenInformation over Machine::token.
#include <cstring>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

// What a handle from OpenProcessToken names: the machine's one token.
struct TokenHandle : KernelObject {
  // The rights asked for at opening. Later calls test these and not the token, so two handles to
  // the one token can differ in what they allow.
  uint32_t access = 0;
  const char* Kind() const override { return "token"; }
};

const uint32_t kTokenRights = TOKEN_ALL_ACCESS;

// The token a handle names; nullptr with ERROR_INVALID_HANDLE for a closed
// handle, and a loud failure for a handle of another kind.
std::shared_ptr<TokenHandle> FindToken(HANDLE token, const char* call) {
  Machine& machine = Machine::Current();
  auto object = machine.handles.Get<TokenHandle>(HandleValue(token));
  if (!object) {
    // Get gives null both for a missing entry and for one of another type; Find tells the two
    // apart.
    if (machine.handles.Find(HandleValue(token))) Unmodeled(std::string(call) + " on a non-token");
    SetLastErrorValue(ERROR_INVALID_HANDLE);
  }
  return object;
}

}  // namespace
}  // namespace winsim

using winsim::Machine;

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
  // The value itself is compared, so any other handle to the tool's own process is refused as
  // well.
  if (process != GetCurrentProcess()) winsim::Unmodeled("OpenProcessToken on another process");
  if (!token) winsim::Unmodeled("OpenProcessToken without a place for the handle");
  // Generic rights lie outside this mask and are refused, so the stored access can be tested bit
  // by bit without mapping.
  if (desiredAccess & ~winsim::kTokenRights) winsim::Unmodeled("OpenProcessToken with rights other than token rights");
  // An error arranged by a test comes before the handle is made, so the caller's handle variable
  // stays as it was.
  if (uint32_t error = Machine::Current().token.openError) return winsim::Fail(error, FALSE);
  auto object = std::make_shared<winsim::TokenHandle>();
  object->access = desiredAccess;
  *token = winsim::ToHandle<HANDLE>(Machine::Current().handles.Insert(object));
  return TRUE;
}

BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid) {
  if (systemName && *systemName) winsim::Unmodeled("LookupPrivilegeValueW on a remote system");
  if (!name || !luid) winsim::Unmodeled("LookupPrivilegeValueW without a name or a LUID");
  if (uint32_t error = Machine::Current().token.lookupError) return winsim::Fail(error, FALSE);
  // This asks whether the name is known, not whether the token holds the privilege. A known
  // privilege that is not held gets its LUID here and shows up in AdjustTokenPrivileges as
  // ERROR_NOT_ALL_ASSIGNED.
  uint32_t value = winsim::PrivilegeLuid(name);
  if (!value) return winsim::Fail(ERROR_NO_SUCH_PRIVILEGE, FALSE);
  luid->LowPart = value;
  luid->HighPart = 0;
  return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                           PTOKEN_PRIVILEGES previousState, PDWORD returnLength) {
  Machine& machine = Machine::Current();
  auto object = winsim::FindToken(token, "AdjustTokenPrivileges");
  if (!object) return FALSE;
  if (disableAllPrivileges) winsim::Unmodeled("AdjustTokenPrivileges disabling all privileges");
  if (previousState || returnLength || bufferLength) winsim::Unmodeled("AdjustTokenPrivileges asking for the previous state");
  if (!newState) winsim::Unmodeled("AdjustTokenPrivileges without a new state");
  // A handle opened with TOKEN_QUERY alone ends here. The unmodeled argument forms above fail
  // loudly first, whatever the access.
  if (!(object->access & TOKEN_ADJUST_PRIVILEGES)) return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  if (newState->PrivilegeCount != 1) winsim::Unmodeled("AdjustTokenPrivileges with other than one entry");
  const LUID_AND_ATTRIBUTES& entry = newState->Privileges[0];
  if (entry.Attributes != SE_PRIVILEGE_ENABLED) winsim::Unmodeled("AdjustTokenPrivileges with attributes other than enabled");

  // A privilege the token does not hold is skipped; the call still succeeds.
  bool assigned = false;
  // The held LUIDs are 32-bit values, so an entry with a high part matches none and counts as not
  // held.
  if (entry.Luid.HighPart == 0)
    for (auto& privilege : machine.token.privileges)
      if (privilege.luid == entry.Luid.LowPart) {
        // Changes the machine's one token, so the effect is seen through each handle to it.
        // Enabling a privilege that is already enabled counts as assigned.
        privilege.enabled = true;
        assigned = true;
      }
  // The return value is TRUE either way, so the last error is the only sign of a skipped privilege
  // and has to be set on success too.
  SetLastError(assigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                         DWORD informationLength, PDWORD returnLength) {
  Machine& machine = Machine::Current();
  auto object = winsim::FindToken(token, "GetTokenInformation");
  if (!object) return FALSE;
  if (informationClass != TokenOwner) winsim::Unmodeled("GetTokenInformation beyond the owner");
  if (!returnLength) winsim::Unmodeled("GetTokenInformation without a place for the length");
  if (!(object->access & TOKEN_QUERY)) return winsim::Fail(ERROR_ACCESS_DENIED, FALSE);
  std::string sid = winsim::security::SidFromText(machine.token.owner);
  // One block: the TOKEN_OWNER record, then the SID it points at. The SID S-1-5-32-544 takes 8 + 2
  // * 4 = 16 bytes, so with 4-byte pointers 20 bytes are needed and with 8-byte pointers 24.
  DWORD needed = static_cast<DWORD>(sizeof(TOKEN_OWNER) + sid.size());
  *returnLength = needed;
  // The length is already written at this point, so a first call with a null buffer learns the
  // size to allocate.
  if (!information || informationLength < needed) return winsim::Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  BYTE* bytes = static_cast<BYTE*>(information);
  std::memcpy(bytes + sizeof(TOKEN_OWNER), sid.data(), sid.size());
  // Points into the caller's own buffer, so the SID is valid only as long as that buffer is, and
  // nothing is freed separately.
  static_cast<TOKEN_OWNER*>(information)->Owner = bytes + sizeof(TOKEN_OWNER);
  return TRUE;
}
