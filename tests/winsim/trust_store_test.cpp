// Signature trust: WinVerifyTrust, catalogs, signed messages and certificates.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace {

const DWORD kMarker = 0xdeadbeef;
const wchar_t kLibrary[] = L"C:\\Windows\\System32\\lib.dll";
const wchar_t kCatalog[] = L"C:\\Windows\\System32\\CatRoot\\sys.cat";
const DWORD kTrustDataSize = offsetof(WINTRUST_DATA, dwUIContext) + sizeof(DWORD);
const DWORD kCatalogInfoSize = offsetof(WINTRUST_CATALOG_INFO, pcCatalogContext) + sizeof(PCCTL_CONTEXT);

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring UpperTag(const std::string& hash) {
  std::wstring tag = Widen(Hex(hash));
  for (auto& unit : tag)
    if (unit >= L'a' && unit <= L'f') unit -= L'a' - L'A';
  return tag;
}

WINTRUST_DATA TrustData(DWORD choice) {
  WINTRUST_DATA data = {};
  data.cbStruct = kTrustDataSize;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = choice;
  data.dwStateAction = WTD_STATEACTION_AUTO_CACHE;
  return data;
}

LONG VerifyFile(const wchar_t* path, const std::function<void(WINTRUST_DATA&)>& change = nullptr) {
  WINTRUST_FILE_INFO file = {sizeof(WINTRUST_FILE_INFO), path, nullptr, nullptr};
  WINTRUST_DATA data = TrustData(WTD_CHOICE_FILE);
  data.pFile = &file;
  if (change) change(data);
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  return WinVerifyTrust(nullptr, &action, &data);
}

LONG VerifyMember(const wchar_t* catalog, const std::wstring& tag, const wchar_t* member,
                  DWORD cbStruct = kCatalogInfoSize) {
  WINTRUST_CATALOG_INFO info = {};
  info.cbStruct = cbStruct;
  info.pcwszCatalogFilePath = catalog;
  info.pcwszMemberTag = tag.c_str();
  info.pcwszMemberFilePath = member;
  WINTRUST_DATA data = TrustData(WTD_CHOICE_CATALOG);
  data.pCatalog = &info;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  return WinVerifyTrust(nullptr, &action, &data);
}

TEST(TrustStore, HashIsSha1OfTheWholeFile) {
  struct {
    std::string bytes;
    const char* sha1;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // 56 bytes: the length no longer fits the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(winsim::TrustStore::HashOf(c.bytes)), c.sha1) << c.bytes.size();
}

TEST(TrustStore, WinVerifyTrustOnAFileGivesItsSignatureFact) {
  winsim::Machine machine;
  machine.files.PutFile(L"C:\\a\\signed.dll", std::string("MZ signed"));
  machine.files.PutFile(L"C:\\a\\tampered.dll", std::string("MZ tampered"));
  machine.files.PutFile(L"C:\\a\\plain.dll", std::string("MZ plain"));
  machine.trust.Sign(L"C:\\A\\SIGNED.DLL", L"Microsoft Windows");
  machine.trust.Sign(L"C:\\a\\tampered.dll", L"Microsoft Windows", TRUST_E_BAD_DIGEST);
  struct {
    const wchar_t* path;
    LONG result;
  } cases[] = {
      {L"C:\\a\\signed.dll", 0},
      {L"c:/A/Signed.DLL", 0},
      {L"C:\\a\\tampered.dll", TRUST_E_BAD_DIGEST},
      {L"C:\\a\\plain.dll", TRUST_E_NOSIGNATURE},
      {L"C:\\a\\missing.dll", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(kMarker);
    EXPECT_EQ(VerifyFile(c.path), c.result) << c.path;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.result)) << c.path;
  }
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST(TrustStore, WinVerifyTrustRefusesSettingsItDoesNotModel) {
  winsim::Machine machine;
  machine.files.PutFile(kLibrary, std::string("MZ"));
  std::function<void(WINTRUST_DATA&)> changes[] = {
      [](WINTRUST_DATA& d) { d.cbStruct = sizeof(WINTRUST_DATA); },  // announces the signature settings
      [](WINTRUST_DATA& d) { d.dwUIChoice = WTD_UI_ALL; },
      [](WINTRUST_DATA& d) { d.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN; },
      [](WINTRUST_DATA& d) { d.dwStateAction = WTD_STATEACTION_VERIFY; },
      [](WINTRUST_DATA& d) { d.dwProvFlags = 0x10; },
      [](WINTRUST_DATA& d) { d.dwUnionChoice = WTD_CHOICE_BLOB; },
      [](WINTRUST_DATA& d) { d.pFile->cbStruct = 0; },
      [](WINTRUST_DATA& d) { d.pFile->hFile = INVALID_HANDLE_VALUE; },
  };
  for (size_t k = 0; k < sizeof(changes) / sizeof(changes[0]); ++k)
    EXPECT_THROW(VerifyFile(kLibrary, changes[k]), winsim::UnmodeledCall) << k;
  WINTRUST_FILE_INFO file = {sizeof(WINTRUST_FILE_INFO), kLibrary, nullptr, nullptr};
  WINTRUST_DATA data = TrustData(WTD_CHOICE_FILE);
  data.pFile = &file;
  GUID otherAction = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  otherAction.Data1 ^= 1;
  EXPECT_THROW(WinVerifyTrust(nullptr, &otherAction, &data), winsim::UnmodeledCall);
}

class Catalogs : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.files.PutFile(kLibrary, library);
    machine.files.PutFile(L"C:\\other.dll", other);
    machine.files.PutFile(kCatalog, std::string("catalog"));
    machine.files.PutFile(L"C:\\second.cat", std::string("catalog 2"));
    machine.trust.AddCatalog(kCatalog, L"Microsoft Windows Component Publisher",
                             {winsim::TrustStore::HashOf(other), winsim::TrustStore::HashOf(library)});
    machine.trust.AddCatalog(L"C:\\second.cat", L"Brisqa", {winsim::TrustStore::HashOf(library)});
  }
  void TearDown() override { EXPECT_TRUE(machine.OpenResources().empty()); }

  winsim::Machine machine;
  std::string library = std::string("MZ\x90\x00\xff library", 13);
  std::string other = "MZ other";
};

TEST_F(Catalogs, CalcHashTellsTheSizeThenGivesTheHash) {
  HANDLE file = CreateFileW(kLibrary, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD size = 0;
  SetLastError(kMarker);
  EXPECT_FALSE(CryptCATAdminCalcHashFromFileHandle(file, &size, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 20u);
  BYTE hash[260] = {};
  size = 19;
  SetLastError(kMarker);
  EXPECT_FALSE(CryptCATAdminCalcHashFromFileHandle(file, &size, hash, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 20u);
  size = sizeof(hash);
  SetLastError(kMarker);
  EXPECT_TRUE(CryptCATAdminCalcHashFromFileHandle(file, &size, hash, 0));
  EXPECT_EQ(GetLastError(), kMarker);
  ASSERT_EQ(size, 20u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hash), size), winsim::TrustStore::HashOf(library));
  EXPECT_TRUE(CloseHandle(file));
  size = sizeof(hash);
  SetLastError(kMarker);
  EXPECT_FALSE(CryptCATAdminCalcHashFromFileHandle(file, &size, hash, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Catalogs, EnumFindsTheFirstCatalogListingTheHash) {
  HCATADMIN admin = nullptr;
  ASSERT_TRUE(CryptCATAdminAcquireContext(&admin, nullptr, 0));
  std::string hash = winsim::TrustStore::HashOf(library);
  HCATINFO info = CryptCATAdminEnumCatalogFromHash(admin, reinterpret_cast<BYTE*>(&hash[0]), 20, 0, nullptr);
  ASSERT_NE(info, nullptr);
  CATALOG_INFO catalog = {};
  catalog.cbStruct = sizeof(CATALOG_INFO);
  SetLastError(kMarker);
  EXPECT_TRUE(CryptCATCatalogInfoFromContext(info, &catalog, 0));
  EXPECT_EQ(GetLastError(), kMarker);
  EXPECT_EQ(std::wstring(catalog.wszCatalogFile), kCatalog);
  EXPECT_TRUE(CryptCATAdminReleaseCatalogContext(admin, info, 0));

  std::string unlisted = winsim::TrustStore::HashOf("unlisted");
  SetLastError(kMarker);
  EXPECT_EQ(CryptCATAdminEnumCatalogFromHash(admin, reinterpret_cast<BYTE*>(&unlisted[0]), 20, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(CryptCATAdminReleaseContext(admin, 0));
  SetLastError(kMarker);
  EXPECT_FALSE(CryptCATAdminReleaseContext(admin, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Catalogs, MemberVerifiesOnlyWithItsOwnUppercaseTag) {
  std::wstring tag = UpperTag(winsim::TrustStore::HashOf(library));
  std::wstring lowerTag = Widen(Hex(winsim::TrustStore::HashOf(library)));
  std::wstring otherTag = UpperTag(winsim::TrustStore::HashOf(other));
  machine.files.PutFile(L"C:\\unlisted.cat", std::string("not a catalog"));
  struct {
    const wchar_t* catalog;
    std::wstring tag;
    const wchar_t* member;
    LONG result;
  } cases[] = {
      {kCatalog, tag, kLibrary, 0},
      {L"c:\\windows\\system32\\catroot\\SYS.CAT", tag, L"C:\\WINDOWS\\system32\\LIB.dll", 0},
      {kCatalog, lowerTag, kLibrary, TRUST_E_NOSIGNATURE},
      {kCatalog, otherTag, kLibrary, TRUST_E_BAD_DIGEST},  // a listed tag, but not this file's
      {kCatalog, tag, L"C:\\missing.dll", ERROR_FILE_NOT_FOUND},
      {L"C:\\missing.cat", tag, kLibrary, ERROR_FILE_NOT_FOUND},
      {L"C:\\unlisted.cat", tag, kLibrary, TRUST_E_SUBJECT_FORM_UNKNOWN},
  };
  for (const auto& c : cases) {
    SetLastError(kMarker);
    EXPECT_EQ(VerifyMember(c.catalog, c.tag, c.member), c.result) << c.catalog << " " << c.tag;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.result)) << c.catalog << " " << c.tag;
  }
  // The catalog's own signature decides for its members.
  machine.trust.Sign(kCatalog, L"Microsoft Windows Component Publisher", CERT_E_UNTRUSTEDROOT);
  EXPECT_EQ(VerifyMember(kCatalog, tag, kLibrary), CERT_E_UNTRUSTEDROOT);
}

TEST_F(Catalogs, MemberRecordAnnouncingTheAdministratorContextIsRefused) {
  std::wstring tag = UpperTag(winsim::TrustStore::HashOf(library));
  // The whole record of newer headers reaches past pcCatalogContext.
  ASSERT_GT(sizeof(WINTRUST_CATALOG_INFO), kCatalogInfoSize);
  EXPECT_THROW(VerifyMember(kCatalog, tag, kLibrary, sizeof(WINTRUST_CATALOG_INFO)), winsim::UnmodeledCall);
  EXPECT_THROW(VerifyMember(kCatalog, tag, kLibrary, kCatalogInfoSize - 4), winsim::UnmodeledCall);
  EXPECT_EQ(VerifyMember(kCatalog, tag, kLibrary), 0);
}

class SignedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.files.PutFile(kLibrary, std::string("MZ"));
    machine.files.PutFile(L"C:\\plain.dll", std::string("MZ"));
    machine.trust.Sign(kLibrary, L"Brisqatec, Inc.");
  }
  void TearDown() override { EXPECT_TRUE(machine.OpenResources().empty()); }

  winsim::Machine machine;
};

TEST_F(SignedFiles, QueryObjectFailsForUnsignedAndMissingFiles) {
  struct {
    const wchar_t* path;
    DWORD error;
  } cases[] = {
      {L"C:\\plain.dll", static_cast<DWORD>(CRYPT_E_NO_MATCH)},
      {L"C:\\missing.dll", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    SetLastError(kMarker);
    EXPECT_FALSE(CryptQueryObject(CERT_QUERY_OBJECT_FILE, c.path, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                                  CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store, &message,
                                  nullptr))
        << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(message, nullptr);
  }
}

TEST(QueryObject, ACatalogIsASignedMessageAndALibraryAnEmbeddedSignature) {
  winsim::Machine machine;
  const wchar_t kCatalog[] = L"C:\\Windows\\System32\\CatRoot\\nt5.cat";
  machine.files.PutFile(kLibrary, std::string("MZ library"));
  machine.files.PutFile(kCatalog, std::string("catalog"));
  machine.trust.Sign(kLibrary, L"Microsoft Windows");
  machine.trust.AddCatalog(kCatalog, L"Microsoft Windows Component Publisher", {});
  struct {
    const wchar_t* path;
    DWORD asked;
    DWORD content;  // 0: no match
  } cases[] = {
      {kLibrary, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED, CERT_QUERY_CONTENT_PKCS7_SIGNED_EMBED},
      {kLibrary, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED, 0},
      {kCatalog, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED, CERT_QUERY_CONTENT_PKCS7_SIGNED},
      {kCatalog, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED, 0},
      {kCatalog, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED | CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
       CERT_QUERY_CONTENT_PKCS7_SIGNED},
  };
  for (const auto& c : cases) {
    DWORD content = kMarker;
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    SetLastError(kMarker);
    BOOL found = CryptQueryObject(CERT_QUERY_OBJECT_FILE, c.path, c.asked, CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr,
                                  &content, nullptr, &store, &message, nullptr);
    EXPECT_EQ(found != 0, c.content != 0) << c.asked;
    if (found) {
      EXPECT_EQ(content, c.content);
      CertCloseStore(store, 0);
      CryptMsgClose(message);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NO_MATCH));
    }
  }
  EXPECT_TRUE(machine.OpenResources().empty());
}

TEST_F(SignedFiles, SignerCertificateAndNameFollowTheSizeProtocols) {
  DWORD encoding = 0, content = 0, format = 0;
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  ASSERT_TRUE(CryptQueryObject(CERT_QUERY_OBJECT_FILE, kLibrary, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                               CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store, &message,
                               nullptr));
  EXPECT_EQ(encoding, static_cast<DWORD>(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING));
  EXPECT_EQ(content, static_cast<DWORD>(CERT_QUERY_CONTENT_PKCS7_SIGNED_EMBED));
  EXPECT_EQ(format, static_cast<DWORD>(CERT_QUERY_FORMAT_BINARY));

  DWORD size = 0;
  SetLastError(kMarker);
  ASSERT_TRUE(CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size));
  EXPECT_EQ(GetLastError(), kMarker);
  ASSERT_GT(size, sizeof(CMSG_SIGNER_INFO));
  std::string block(size, '\0');
  DWORD shortSize = size - 1;
  SetLastError(kMarker);
  EXPECT_FALSE(CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, &block[0], &shortSize));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(shortSize, size);
  SetLastError(kMarker);
  EXPECT_FALSE(CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 1, nullptr, &shortSize));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_INVALID_INDEX));
  ASSERT_TRUE(CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, &block[0], &size));
  const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(block.data());

  // A certificate is found by its issuer and serial number only.
  CERT_INFO wanted = {};
  wanted.Issuer = signer->Issuer;
  std::string wrongSerial(reinterpret_cast<const char*>(signer->SerialNumber.pbData), signer->SerialNumber.cbData);
  wrongSerial[0] ^= 1;
  wanted.SerialNumber.cbData = static_cast<DWORD>(wrongSerial.size());
  wanted.SerialNumber.pbData = reinterpret_cast<BYTE*>(&wrongSerial[0]);
  SetLastError(kMarker);
  EXPECT_EQ(CertFindCertificateInStore(store, encoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  wanted.SerialNumber = signer->SerialNumber;
  PCCERT_CONTEXT certificate = CertFindCertificateInStore(store, encoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
  ASSERT_NE(certificate, nullptr);

  // "Brisqatec, Inc." is 15 units: 16 with the terminator.
  EXPECT_EQ(CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0), 16u);
  wchar_t name[32];
  EXPECT_EQ(CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 5), 5u);
  EXPECT_EQ(std::wstring(name), L"Bris");
  EXPECT_EQ(CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 32), 16u);
  EXPECT_EQ(std::wstring(name), L"Brisqatec, Inc.");

  EXPECT_EQ(machine.OpenResources().size(), 3u);  // message, store, certificate
  EXPECT_TRUE(CertFreeCertificateContext(certificate));
  EXPECT_TRUE(CertCloseStore(store, 0));
  EXPECT_TRUE(CryptMsgClose(message));
}

// The encoded certificate of a file's embedded signature, read from its bytes.
std::string EncodedSigner(const std::string& bytes) {
  CRYPT_DATA_BLOB blob = {static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  DWORD encoding = 0, content = 0, format = 0;
  EXPECT_TRUE(CryptQueryObject(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                               CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store, &message,
                               nullptr));
  DWORD size = 0;
  CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size);
  std::string block(size, '\0');
  CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, &block[0], &size);
  const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(block.data());
  CERT_INFO wanted = {};
  wanted.Issuer = signer->Issuer;
  wanted.SerialNumber = signer->SerialNumber;
  PCCERT_CONTEXT certificate =
      CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
  std::string encoded;
  if (certificate && certificate->pbCertEncoded)
    encoded.assign(reinterpret_cast<const char*>(certificate->pbCertEncoded), certificate->cbCertEncoded);
  CertFreeCertificateContext(certificate);
  CertCloseStore(store, 0);
  CryptMsgClose(message);
  return encoded;
}

TEST(QueryObject, FilesSignedWithOneCertificateShareItsEncodedBytesAndOthersDoNot) {
  winsim::Machine machine;
  const wchar_t* paths[] = {L"C:\\a.exe", L"C:\\b.exe", L"C:\\c.exe", L"C:\\d.exe"};
  for (int k = 0; k < 4; ++k) machine.files.PutFile(paths[k], std::string("file ") + static_cast<char>('a' + k));
  machine.trust.Sign(paths[0], L"Karvelon Response Team", 0, "release");
  machine.trust.Sign(paths[1], L"Karvelon Response Team", 0, "release");
  machine.trust.Sign(paths[2], L"Karvelon Response Team", 0, "other");
  machine.trust.Sign(paths[3], L"Karvelon Response Team");  // a certificate of its own
  std::string release = EncodedSigner("file a");
  EXPECT_FALSE(release.empty());
  EXPECT_EQ(EncodedSigner("file b"), release);
  EXPECT_NE(EncodedSigner("file c"), release);
  EXPECT_NE(EncodedSigner("file d"), release);
  EXPECT_TRUE(machine.OpenResources().empty());
}

}  // namespace
