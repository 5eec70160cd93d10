// Makes a registry key that refuses reading readable for a while: widens its
// DACL for the process owner (taking ownership first when even the DACL
// cannot be written, and giving it back at once) and writes the old DACL
// back when the record is destroyed. The key's original owner and DACL are
// in the key journal, on disk, before either changes, and leave it once the
// key is back; a key the journal cannot take is not changed.
#pragma once
#include <memory>

#include "platform/owner.h"
#include "platform/win32.h"
#include "services/service_key_path.h"

class CRegKeyAccess {
 public:
  // A key below HKEY_LOCAL_MACHINE, at most kServiceKeyPathUnits - 1 units
  // (longer paths are cut).
  explicit CRegKeyAccess(const wchar_t* keyPath);
  CRegKeyAccess(HKEY root, const wchar_t* keyPath);
  // Writes the saved DACL back, when there is one.
  ~CRegKeyAccess();
  CRegKeyAccess(const CRegKeyAccess&) = delete;
  CRegKeyAccess& operator=(const CRegKeyAccess&) = delete;

  // 1 when the key's DACL now grants the process owner KEY_ALL_ACCESS and the
  // old DACL is saved; 0 otherwise.
  int Recover();
  // Writes the saved DACL back and releases it; 1 when the write succeeded.
  int RestoreDacl();

  // Makes the process owner the key's owner, handing out the former owner
  // (null when it could not be read) and the descriptor holding it.
  int TakeOwnership(PSID* formerOwner, platform::UniqueLocal& formerDescriptor);
  // Sets the owner back to `formerOwner`; the descriptor is released in any case.
  int RestoreOwner(platform::UniqueLocal formerDescriptor, PSID formerOwner);
  // A copy of the key's security descriptor holding its DACL, and its size;
  // empty and 0 when it cannot be read.
  void ReadDacl(DWORD& size, std::unique_ptr<BYTE[]>& copy);

 private:
  // ReadDacl for any parts of the descriptor.
  void ReadSecurity(SECURITY_INFORMATION parts, DWORD& size, std::unique_ptr<BYTE[]>& copy);
  // Journals the descriptor as the key's original; false when it is not journaled.
  bool Journal(const BYTE* descriptor, DWORD size);

  HKEY rootKey;
  wchar_t subKey[kServiceKeyPathUnits];
  std::unique_ptr<BYTE[]> savedDacl;
  // Whether the journal holds this key's entry, and whether an owner it
  // holds could not be given back (the entry then stays for the next run).
  bool journaled = false;
  bool ownerLeftChanged = false;
};
