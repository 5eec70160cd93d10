// The catalog calls as the simulated machine answers them: each hash and
// each lookup acquires the system's crypto provider for its own length, as
// Wine 8 does, and a machine without the provider library refuses both.
#include <gtest/gtest.h>

#include <string>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

// HashAndLookUp runs one hash and one lookup and records each result with its last error, and the
// tests then read the machine's count of provider mappings and its list of open resources. The
// first test compares calls that map the provider themselves with calls made while the caller
// holds it loaded; the second removes the library.
const DWORD kMarker = 0xdeadbeef;
const wchar_t kFile[] = L"C:\\Windows\\System32\\svclib.dll";

struct Outcome {
  BOOL hashed;
  DWORD hashError;
  bool found;
  DWORD lookupError;
};

// One hash of kFile and one lookup of that hash, as the trust check makes them.
Outcome HashAndLookUp() {
  HCATADMIN admin = nullptr;
  // Expected to succeed in both tests: the context can be had even without the provider library.
  EXPECT_TRUE(CryptCATAdminAcquireContext(&admin, nullptr, 0));
  HANDLE file = CreateFileW(kFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  BYTE hash[260] = {};
  DWORD size = sizeof(hash);
  Outcome outcome = {};
  SetLastError(kMarker);
  outcome.hashed = CryptCATAdminCalcHashFromFileHandle(file, &size, hash, 0);
  outcome.hashError = GetLastError();
  // Set again so that an error left by the hash cannot pass for the lookup's own; without the
  // provider both are expected to be the same code.
  SetLastError(kMarker);
  HCATINFO info = CryptCATAdminEnumCatalogFromHash(admin, hash, 20, 0, nullptr);
  outcome.lookupError = GetLastError();
  outcome.found = info != nullptr;
  // A found catalog must be released, or it would show up in the tests' checks of open resources.
  if (info) CryptCATAdminReleaseCatalogContext(admin, info, 0);
  CloseHandle(file);
  CryptCATAdminReleaseContext(admin, 0);
  return outcome;
}

TEST(CatalogCalls, EachHashAndLookupMapsTheProviderUnlessTheCallerHoldsIt) {
  winsim::Machine machine;
  machine.files.PutFile(kFile, std::string("MZ library"));
  machine.files.PutFile(L"C:\\cat\\a.cat", std::string("catalog"));
  machine.trust.AddCatalog(L"C:\\cat\\a.cat", L"Microsoft Windows", {winsim::TrustStore::HashOf("MZ library")});

  Outcome plain = HashAndLookUp();
  EXPECT_TRUE(plain.hashed);
  EXPECT_EQ(plain.hashError, kMarker);
  EXPECT_TRUE(plain.found);
  // One mapping for the hash and one for the lookup, both undone by the time the calls return.
  EXPECT_EQ(winsim::CryptoProviderMappings(machine), 2u);
  EXPECT_TRUE(machine.OpenResources().empty());

  HMODULE held = LoadLibraryExW(L"C:\\WINDOWS\\system32\\rsaenh.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(HashAndLookUp().found);
  // Still 2: the held load served both calls, and loading it directly is not counted.
  EXPECT_EQ(winsim::CryptoProviderMappings(machine), 2u);
  EXPECT_EQ(machine.OpenResources(), std::vector<std::string>{winsim::kCryptoProviderEntry});
  FreeLibrary(held);
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(CatalogCalls, WithoutTheProviderLibraryHashAndLookupFail) {
  winsim::Machine machine;
  machine.files.PutFile(kFile, std::string("MZ library"));
  machine.processes.RemoveLibrary(winsim::kCryptoProviderLibrary);
  EXPECT_EQ(LoadLibraryExW(L"C:\\WINDOWS\\system32\\rsaenh.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  Outcome outcome = HashAndLookUp();
  EXPECT_FALSE(outcome.hashed);
  EXPECT_EQ(outcome.hashError, static_cast<DWORD>(NTE_PROVIDER_DLL_FAIL));
  EXPECT_FALSE(outcome.found);
  // No catalog is registered here, so the lookup would find nothing anyway; this error shows that
  // the provider was the reason.
  EXPECT_EQ(outcome.lookupError, static_cast<DWORD>(NTE_PROVIDER_DLL_FAIL));
  EXPECT_EQ(winsim::CryptoProviderMappings(machine), 0u);
  EXPECT_TRUE(machine.OpenResources().empty());
}

}  // namespace
