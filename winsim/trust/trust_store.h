// Signature facts attached to files, and the system's catalogs.
//
// A file's signature is a fact by full path (case-insensitive), not a parse
// of its bytes: a file with no fact is unsigned. A call given an open handle
// judges the file the handle names. Bytes handed over in memory (a blob read
// from a file) carry the signature of the signed file whose bytes they are,
// so files signed differently must differ in their bytes. A catalog is a
// file that lists the hashes of its members; it carries its own signature
// fact, which decides the trust of every member. The file bytes themselves
// (the members hashed, the catalog file read) come from Machine::files.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace winsim {

class Machine;

// The system's default crypto provider library. The catalog functions
// CryptCATAdminCalcHashFromFileHandle and CryptCATAdminEnumCatalogFromHash
// each acquire the provider for the length of the call, as Wine 8 does
// (measured: each loads and frees rsaenh.dll once): the library is mapped
// into the tool's process unless something holds it loaded already, and
// unmapped afterwards when nothing does. A machine without the library
// (machine.processes.RemoveLibrary(kCryptoProviderLibrary)) fails those
// calls with NTE_PROVIDER_DLL_FAIL, as Wine does when it is disabled.
extern const wchar_t kCryptoProviderLibrary[];
// How often the provider library was mapped into the tool's process afresh
// for a catalog call (calls that found it loaded do not count).
uint32_t CryptoProviderMappings(Machine& machine);

// The leak-report lines (Machine::OpenResources) of a catalog administrator
// context and of one load of the provider library.
inline const char kCatalogAdminContextEntry[] = "catalog admin context";
inline const char kCryptoProviderEntry[] = "library rsaenh.dll";

struct EmbeddedSignature {
  std::wstring signer;    // the signing certificate's simple display name
  int32_t verify = 0;     // what WinVerifyTrust returns for it: 0 when it verifies
  // The signing certificate's identity: files signed with the same one share
  // its issuer, serial number and encoded bytes. Empty: a certificate of the
  // file's own.
  std::string certificate;
};

struct Catalog {
  std::wstring path;                // full path of the catalog file
  std::vector<std::string> hashes;  // member hashes, 20 bytes each
};

class TrustStore {
 public:
  // The file carries an embedded signature by `signer`; `verify` is the
  // HRESULT WinVerifyTrust gives it (TRUST_E_BAD_DIGEST for a tampered file).
  // TRUST_E_NOSIGNATURE stands for a signature too damaged to be read at all.
  void Sign(const std::wstring& path, const std::wstring& signer, int32_t verify = 0,
            const std::string& certificate = "");
  void Unsign(const std::wstring& path);

  // Registers the catalog file at `path`, signed by `signer`, listing the
  // given member hashes. Catalogs are searched in the order they were added.
  // The catalog file's bytes must be put into Machine::files by the test.
  void AddCatalog(const std::wstring& path, const std::wstring& signer, std::vector<std::string> hashes,
                  int32_t verify = 0);

  // The hash CryptCATAdminCalcHashFromFileHandle gives for these bytes:
  // SHA-1 of the whole file, 20 bytes.
  static std::string HashOf(const std::string& bytes);

  // Lookups for the simulated API.
  const EmbeddedSignature* SignatureOf(const std::wstring& path) const;
  const Catalog* CatalogAt(const std::wstring& path) const;
  // The paths of every file with a signature fact (in their folded form).
  std::vector<std::wstring> SignedPaths() const;
  // The first catalog listing `hash`, or null.
  const Catalog* FirstCatalogListing(const std::string& hash) const;

 private:
  static std::wstring Key(const std::wstring& path);
  std::map<std::wstring, EmbeddedSignature> signatures_;
  std::vector<Catalog> catalogs_;
};

}  // namespace winsim
