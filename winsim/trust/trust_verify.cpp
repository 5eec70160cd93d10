// WinVerifyTrust with the generic verify action: a file's own signature, or
// a file as a member of a catalog.
#include <cstddef>
#include <cstring>
#include <string>

#include "winsim/core/internal.h"
#include "winsim/machine/machine.h"
#include "winsim/files/redirection.h"
#include "winsim/win32.h"

namespace winsim {
namespace {

// The record as far as dwUIContext: older systems know no more of it.
constexpr DWORD kTrustDataSize = offsetof(WINTRUST_DATA, dwUIContext) + sizeof(DWORD);
// Counts the bytes up to and including pcCatalogContext, so members declared after it are left out
// of the accepted size.
constexpr DWORD kCatalogInfoSize = offsetof(WINTRUST_CATALOG_INFO, pcCatalogContext) + sizeof(PCCTL_CONTEXT);

// Compares the GUID by content, so the caller may pass its own copy; a null action gives false.
bool IsGenericVerifyV2(const GUID* action) {
  static const GUID kGenericVerifyV2 = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  return action && !std::memcmp(action, &kGenericVerifyV2, sizeof(GUID));
}

// Stores the verdict as the last error as well as returning it, so both report the same value; a
// verdict of 0 clears the last error.
LONG Result(LONG result) {
  SetLastErrorValue(static_cast<uint32_t>(result));
  return result;
}

// Gives two digits per byte, high half first: 0xAF becomes "AF". The loop variable is unsigned so
// that bytes from 0x80 up still index the digit table correctly.
std::string UpperHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

// The loop stops at the end of the shorter text, so both must have ended for a match: "AB" does
// not equal "ABC". Letter case counts, so a member tag in lowercase hex does not match UpperHex's
// output.
bool SameText(const wchar_t* wide, const std::string& narrow) {
  size_t k = 0;
  for (; wide[k] && k < narrow.size(); ++k)
    if (wide[k] != static_cast<unsigned char>(narrow[k])) return false;
  return !wide[k] && k == narrow.size();
}

// The full path of the file a trust call reads: the one an open handle
// names, else the one its path reaches. False when that is no open file
// that can be read, or no file.
bool FileToRead(const char* function, const wchar_t* path, HANDLE handle, std::wstring& full) {
  auto& machine = Machine::Current();
  // A handle takes precedence and the path is then not looked at. `full` is set even when the
  // result is false for lack of read access.
  if (handle) {
    NoteToolCall(function);
    auto open = OpenFileOf(handle);
    if (!open) Unmodeled(std::string(function) + " with a handle that names no open file");
    full = open->path;
    return (open->access & FILE_READ_DATA) != 0;
  }
  full = machine.files.FullPath(PathForToolCall(function, path));
  return machine.files.Exists(full) && !machine.files.IsDirectory(full);
}

// Argument checks come first, then whether the file can be read, and only then its signature, so a
// missing file reports ERROR_FILE_NOT_FOUND even if a signature is recorded for its path.
LONG VerifyFile(const WINTRUST_FILE_INFO* file) {
  if (!file || file->cbStruct != sizeof(WINTRUST_FILE_INFO)) Unmodeled("WINTRUST_FILE_INFO of another size");
  if (file->pgKnownSubject) Unmodeled("WINTRUST_FILE_INFO with a known subject");
  if (!file->pcwszFilePath) return Result(ERROR_INVALID_PARAMETER);
  auto& machine = Machine::Current();
  // Given a handle, the file it names is judged, whatever the path names.
  std::wstring path;
  if (!FileToRead("WinVerifyTrust", file->pcwszFilePath, file->hFile, path)) return Result(ERROR_FILE_NOT_FOUND);
  const EmbeddedSignature* signature = machine.trust.SignatureOf(path);
  return Result(signature ? signature->verify : TRUST_E_NOSIGNATURE);
}

// Takes the verdict from the catalog's signature once the member is shown to belong to it. The
// steps run from files present, to catalog registered, to tag listed, to bytes matching, and the
// first that fails decides the error.
LONG VerifyCatalogMember(const WINTRUST_CATALOG_INFO* member) {
  if (!member || member->cbStruct != kCatalogInfoSize)
    Unmodeled("WINTRUST_CATALOG_INFO whose cbStruct is not the size up to pcCatalogContext");
  if (member->dwCatalogVersion) Unmodeled("WINTRUST_CATALOG_INFO catalog version");
  if (member->pbCalculatedFileHash || member->cbCalculatedFileHash)
    Unmodeled("WINTRUST_CATALOG_INFO with a precomputed hash");
  if (member->pcCatalogContext) Unmodeled("WINTRUST_CATALOG_INFO with a catalog context");
  if (!member->pcwszCatalogFilePath || !member->pcwszMemberTag || !member->pcwszMemberFilePath)
    return Result(ERROR_INVALID_PARAMETER);

  auto& machine = Machine::Current();
  std::wstring catalogPath = machine.files.FullPath(PathForToolCall("WinVerifyTrust", member->pcwszCatalogFilePath));
  std::wstring memberPath;
  std::string memberBytes;
  // The order matters: FileToRead fills in `memberPath`, which ReadBytes then uses.
  if (!machine.files.Exists(catalogPath) ||
      !FileToRead("WinVerifyTrust", member->pcwszMemberFilePath, member->hMemberFile, memberPath) ||
      !machine.files.ReadBytes(memberPath, memberBytes))
    return Result(ERROR_FILE_NOT_FOUND);
  const Catalog* catalog = machine.trust.CatalogAt(catalogPath);
  if (!catalog) return Result(TRUST_E_SUBJECT_FORM_UNKNOWN);

  // The tag names a member of the catalog; the member file must hash to it.
  const std::string* listed = nullptr;
  // Comparing in hex fits the tag's text form; a 20-byte hash needs a tag of exactly 40 digits. If
  // a hash is listed twice the later entry is kept, which is equal anyway.
  for (const auto& hash : catalog->hashes)
    if (SameText(member->pcwszMemberTag, UpperHex(hash))) listed = &hash;
  if (!listed) return Result(TRUST_E_NOSIGNATURE);
  // Both sides are raw digests here. A tag that is listed but belongs to other contents ends as a
  // bad digest, not as unsigned.
  if (TrustStore::HashOf(memberBytes) != *listed) return Result(TRUST_E_BAD_DIGEST);

  // The member's own signature, if it has one, plays no part here.
  const EmbeddedSignature* signature = machine.trust.SignatureOf(catalogPath);
  return Result(signature ? signature->verify : TRUST_E_NOSIGNATURE);
}

}  // namespace
}  // namespace winsim

// Accepts one narrow shape of request and passes anything else to Unmodeled. The code relies on
// Unmodeled not returning: later lines use what was just checked, and the last switch case has no
// return value.
LONG WinVerifyTrust(HWND hwnd, GUID* pgActionID, LPVOID pWVTData) {
  if (hwnd) winsim::Unmodeled("WinVerifyTrust with a window");
  if (!winsim::IsGenericVerifyV2(pgActionID)) winsim::Unmodeled("WinVerifyTrust with another action");
  auto* data = static_cast<const WINTRUST_DATA*>(pWVTData);
  if (!data) return winsim::Result(ERROR_INVALID_PARAMETER);
  // Checked before the other fields are read, because the size tells whether the caller's record
  // has the expected layout.
  if (data->cbStruct != winsim::kTrustDataSize)
    winsim::Unmodeled("WINTRUST_DATA whose cbStruct is not the size up to dwUIContext");
  if (data->pPolicyCallbackData || data->pSIPClientData) winsim::Unmodeled("WINTRUST_DATA policy or SIP data");
  if (data->dwUIChoice != WTD_UI_NONE) winsim::Unmodeled("WinVerifyTrust with a user interface");
  if (data->fdwRevocationChecks != WTD_REVOKE_NONE) winsim::Unmodeled("WinVerifyTrust revocation checks");
  if (data->dwStateAction != WTD_STATEACTION_AUTO_CACHE) winsim::Unmodeled("WinVerifyTrust state action");
  if (data->hWVTStateData || data->pwszURLReference) winsim::Unmodeled("WINTRUST_DATA state data or URL");
  if (data->dwProvFlags) winsim::Unmodeled("WinVerifyTrust provider flags");
  if (data->dwUIContext != WTD_UICONTEXT_EXECUTE) winsim::Unmodeled("WinVerifyTrust install context");
  // The choice tells which of the record's info pointers is meant, so pFile and pCatalog are read
  // only under their own case.
  switch (data->dwUnionChoice) {
    case WTD_CHOICE_FILE:
      return winsim::VerifyFile(data->pFile);
    case WTD_CHOICE_CATALOG:
      return winsim::VerifyCatalogMember(data->pCatalog);
    default:
      winsim::Unmodeled("WinVerifyTrust on a blob, signer or certificate");
  }
}
