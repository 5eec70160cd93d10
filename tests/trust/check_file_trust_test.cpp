// The trust check of a service library: its own signer, or its catalog's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "platform/text.h"
#include "support/left_open.h"
#include "trust/check_file_trust.h"
#include "trust/service_dll_path.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

const wchar_t kLibrary[] = L"C:\\Windows\\System32\\svclib.dll";
const wchar_t kCatalog[] = L"C:\\Windows\\System32\\CatRoot\\{F750E6C3}\\nt5.cat";
const char kLibraryText[] = "MZ\x90\x00\x03\x00 service library";
const std::string kLibraryBytes(kLibraryText, sizeof(kLibraryText) - 1);

// Checks `path` against the product's table, or against `list` when given.
int Check(const wchar_t* path = kLibrary, const TrustedSignerList* list = nullptr) {
  platform::CopyCut(g_ServiceDllPath.get(), path, 259);
  TrustedSignerList table;
  BuildTrustedSignerList(table);
  return CheckFileTrust(list ? *list : table);
}

// What is open beyond the one administrator context and the one load of the
// crypto provider that the checks keep for the rest of the process.
std::vector<std::string> LeftOpen(const winsim::Machine& machine) {
  return support::LeftOpenBeyond(machine, {winsim::kCatalogAdminContextEntry, winsim::kCryptoProviderEntry});
}

class FileTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.files.PutFile(kLibrary, kLibraryBytes);
    machine.files.PutFile(kCatalog, std::string("catalog bytes"));
  }
  void TearDown() override { EXPECT_THAT(LeftOpen(machine), testing::IsEmpty()); }

  void ListInCatalog(const wchar_t* catalog, const std::wstring& signer, int32_t verify = 0) {
    machine.files.PutFile(catalog, std::string("catalog"));
    machine.trust.AddCatalog(catalog, signer, {winsim::TrustStore::HashOf(kLibraryBytes)}, verify);
  }

  winsim::Machine machine;
};

// The names themselves are in the table alone; the cases below state the
// few that show how a name is compared.
TEST_F(FileTrust, TheTableHoldsSeventeenDistinctSigners) {
  TrustedSignerList list;
  BuildTrustedSignerList(list);
  EXPECT_EQ(list.size(), 17u);
  EXPECT_EQ(std::set<std::wstring>(list.begin(), list.end()).size(), 17u);
}

TEST_F(FileTrust, EmbeddedSignerMustEqualARowExactly) {
  struct {
    const wchar_t* signer;
    int32_t verify;
    bool trusted;
  } cases[] = {
      {L"Microsoft Windows", 0, true},
      {L"Brisqatec Incorporated", 0, true},
      {L"microsoft windows", 0, false},
      {L"Microsoft Windows ", 0, false},
      {L" Microsoft Windows", 0, false},
      {L"Microsoft Window", 0, false},
      {L"Microsoft Windows Publisher Test", 0, false},
      {L"", 0, false},
      {L"Karvelon Labs", 0, false},
      {L"Microsoft Windows", TRUST_E_BAD_DIGEST, false},
      {L"Microsoft Windows", CERT_E_EXPIRED, false},
  };
  for (const auto& c : cases) {
    machine.trust.Sign(kLibrary, c.signer, c.verify);
    EXPECT_EQ(Check() == 0, c.trusted) << c.signer << " " << std::hex << c.verify;
    EXPECT_THAT(LeftOpen(machine), testing::IsEmpty()) << c.signer;
  }
}

TEST_F(FileTrust, UnsignedLibraryIsTrustedThroughItsCatalog) {
  ListInCatalog(kCatalog, L"Microsoft Windows Component Publisher");
  EXPECT_EQ(Check(), 0);
  // Letter case of the path does not matter to the catalog lookup.
  EXPECT_EQ(Check(L"c:\\windows\\SYSTEM32\\SvcLib.dll"), 0);
}

TEST(FileTrustFallback, CatalogDecidesOnlyWhenTheOwnSignatureFails) {
  struct {
    const char* name;
    const wchar_t* embeddedSigner;  // null: unsigned
    int32_t embeddedVerify;
    const wchar_t* firstCatalogSigner;
    int32_t firstCatalogVerify;
    const wchar_t* secondCatalogSigner;  // null: no second catalog
    bool trusted;
  } cases[] = {
      {"own signer outside the table, catalog trusted", L"Karvelon Labs", 0, L"Microsoft Windows", 0, nullptr, false},
      {"own signature tampered, catalog trusted", L"Karvelon Labs", TRUST_E_BAD_DIGEST, L"Microsoft Windows", 0,
       nullptr, true},
      {"catalog signer outside the table", nullptr, 0, L"Karvelon Labs", 0, nullptr, false},
      {"catalog signature does not verify", nullptr, 0, L"Microsoft Windows", CERT_E_UNTRUSTEDROOT, nullptr, false},
      {"only the first listing catalog counts", nullptr, 0, L"Karvelon Labs", 0, L"Microsoft Windows", false},
      {"a second catalog does not spoil the first", nullptr, 0, L"Microsoft Windows", 0, L"Karvelon Labs", true},
  };
  for (const auto& c : cases) {
    winsim::Machine fresh;
    fresh.files.PutFile(kLibrary, kLibraryBytes);
    std::string hash = winsim::TrustStore::HashOf(kLibraryBytes);
    if (c.embeddedSigner) fresh.trust.Sign(kLibrary, c.embeddedSigner, c.embeddedVerify);
    fresh.files.PutFile(L"C:\\cat\\first.cat", std::string("1"));
    fresh.trust.AddCatalog(L"C:\\cat\\first.cat", c.firstCatalogSigner, {hash}, c.firstCatalogVerify);
    if (c.secondCatalogSigner) {
      fresh.files.PutFile(L"C:\\cat\\second.cat", std::string("2"));
      fresh.trust.AddCatalog(L"C:\\cat\\second.cat", c.secondCatalogSigner, {hash});
    }
    EXPECT_EQ(Check() == 0, c.trusted) << c.name;
    EXPECT_THAT(LeftOpen(fresh), testing::IsEmpty()) << c.name;
  }
}

TEST_F(FileTrust, FilesNoCatalogListsAndMissingFilesAreNotTrusted) {
  machine.trust.AddCatalog(kCatalog, L"Microsoft Windows", {winsim::TrustStore::HashOf("another file")});
  EXPECT_NE(Check(), 0);
  // A trusted catalog that listed the file's old bytes no longer covers it.
  ListInCatalog(L"C:\\cat\\old.cat", L"Microsoft Windows");
  machine.files.PutFile(kLibrary, kLibraryBytes + "patched");
  EXPECT_NE(Check(), 0);
  EXPECT_NE(Check(L"C:\\Windows\\System32\\absent.dll"), 0);
  machine.trust.Sign(L"C:\\Windows\\System32\\gone.dll", L"Microsoft Windows");
  EXPECT_NE(Check(L"C:\\Windows\\System32\\gone.dll"), 0);
}

TEST_F(FileTrust, AnOwnSignatureIsReadFromLibrariesOfUpTo64MiB) {
  // A larger file is not read into memory: only a catalog can vouch for it.
  const size_t kMost = size_t{64} << 20;
  struct {
    size_t size;
    bool cataloged;
    bool trusted;
  } cases[] = {{kMost, false, true}, {kMost + 1, false, false}, {kMost + 1, true, true}};
  machine.trust.Sign(kLibrary, L"Microsoft Windows");
  for (const auto& c : cases) {
    std::string bytes(c.size, 'k');
    machine.files.PutFile(kLibrary, bytes);
    if (c.cataloged) machine.trust.AddCatalog(kCatalog, L"Microsoft Windows", {winsim::TrustStore::HashOf(bytes)});
    EXPECT_EQ(Check() == 0, c.trusted) << c.size << (c.cataloged ? " cataloged" : "");
    EXPECT_THAT(LeftOpen(machine), testing::IsEmpty()) << c.size;
  }
}

TEST_F(FileTrust, SignerNamesAreCutAt1022Units) {
  std::wstring name1022(1022, L'x');
  name1022[0] = L'M';
  std::wstring name1023 = name1022 + L'y';
  std::wstring name5000 = name1022 + std::wstring(3978, L'z');
  TrustedSignerList whole1022 = {name1022};
  TrustedSignerList whole1023 = {name1023};
  struct {
    const std::wstring* signer;
    const TrustedSignerList* list;
    bool trusted;
  } cases[] = {
      {&name1022, &whole1022, true},
      {&name1023, &whole1023, false},
      {&name1023, &whole1022, true},  // what is left after the cut
      {&name5000, &whole1022, true},
      {&name1022, nullptr, false},
      {&name1023, nullptr, false},
  };
  for (const auto& c : cases) {
    machine.trust.Sign(kLibrary, *c.signer);
    EXPECT_EQ(Check(kLibrary, c.list) == 0, c.trusted) << c.signer->size() << " " << (c.list != nullptr);
  }
  // The same cut applies to a catalog's signer.
  machine.trust.Unsign(kLibrary);
  ListInCatalog(kCatalog, name1023);
  EXPECT_EQ(Check(kLibrary, &whole1023), 1);
  EXPECT_EQ(Check(kLibrary, &whole1022), 0);
}

TEST_F(FileTrust, ChecksOfOneProcessShareOneAdminContextAndOneProviderLoad) {
  const wchar_t kUnlisted[] = L"C:\\Windows\\System32\\unlisted.dll";
  const wchar_t kSigned[] = L"C:\\Windows\\System32\\signed.dll";
  machine.files.PutFile(kUnlisted, std::string("MZ no catalog lists this"));
  machine.files.PutFile(kSigned, std::string("MZ signed"));
  machine.trust.Sign(kSigned, L"Microsoft Windows");
  ListInCatalog(kCatalog, L"Microsoft Windows Component Publisher");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Check(), 0);
    EXPECT_NE(Check(kUnlisted), 0);
    EXPECT_EQ(Check(kSigned), 0);
  }
  // Four catalog lookups, each hashing and searching, and none of them had
  // to map the provider: it was loaded once, before the first.
  EXPECT_EQ(winsim::CryptoProviderMappings(machine), 0u);
  std::vector<std::string> open = machine.OpenResources();
  EXPECT_EQ(std::count(open.begin(), open.end(), winsim::kCatalogAdminContextEntry), 1);
  EXPECT_EQ(std::count(open.begin(), open.end(), winsim::kCryptoProviderEntry), 1);
}

TEST_F(FileTrust, WithoutACryptoProviderLibraryOwnSignaturesStillDecide) {
  const wchar_t kSigned[] = L"C:\\Windows\\System32\\signed.dll";
  machine.processes.RemoveLibrary(winsim::kCryptoProviderLibrary);
  machine.files.PutFile(kSigned, std::string("MZ signed"));
  machine.trust.Sign(kSigned, L"Microsoft Windows");
  ListInCatalog(kCatalog, L"Microsoft Windows");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Check(kSigned), 0);
    // The system cannot hash the file for its catalogs without a provider.
    EXPECT_NE(Check(), 0);
  }
  std::vector<std::string> open = machine.OpenResources();
  EXPECT_EQ(std::count(open.begin(), open.end(), winsim::kCryptoProviderEntry), 0);
}

}  // namespace
