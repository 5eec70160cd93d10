/*
 * Compares an open program file with the running program and returns the first reason it is not of
 * the same release, or an empty string. The file is read once into memory, and the architecture,
 * version strings and certificate are taken from that copy, while the signature is verified
 * through the handle and path. The signer comes last, and counts only when this program's own
 * certificate can be read.
 */
#include "driver/build64_release.h"

#include <vector>

#include "driver/program_file.h"
#include "karvelon_version.h"
#include "platform/owner.h"
#include "trust/disk_file.h"
#include "trust/signer_certificate.h"

namespace {

const wchar_t kExpectedOriginalFilename[] = L"KarvelonRemover64.exe";
// The file's own text in a message is cut here.
const size_t kShownUnits = 40;

std::wstring Shown(const std::wstring& text) {
  // A text of 40 units is shown whole; one of 41 becomes its first 40 and three dots.
  return text.size() <= kShownUnits ? text : text.substr(0, kShownUnits) + L"...";
}

// This program's signer certificate; false when this program is not signed
// (or its signature cannot be read, which is the same to the check).
bool OwnSignerCertificate(std::vector<BYTE>& encoded) {
  wchar_t own[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  // A path that does not fit is cut and the buffer size returned, so a length of MAX_PATH means an
  // incomplete path.
  if (length == 0 || length >= MAX_PATH) return false;
  platform::UniqueHandle file = OpenDiskFile(own);
  platform::UniqueLocal bytes;
  DWORD size = 0;
  if (!file || !ReadWholeFile(file.Get(), bytes, size)) return false;
  return ReadSignerCertificate(static_cast<const BYTE*>(bytes.Get()), size, encoded);
}

std::wstring WhySignerDiffers(HANDLE file, const wchar_t* path, const BYTE* bytes, DWORD size) {
  std::vector<BYTE> ours;
  if (!OwnSignerCertificate(ours)) return L"";
  std::vector<BYTE> theirs;
  if (!ReadSignerCertificate(bytes, size, theirs)) return L"not signed";
  // A certificate in the file does not show that the contents are the signed ones, so the
  // signature must verify before the certificates are compared.
  if (VerifyFileSignature(file, path) != 0) return L"its signature does not verify";
  // The encoded certificates must agree byte for byte: another certificate issued to the same
  // signer counts as a different one.
  if (theirs != ours) return L"not signed by this release's signer";
  return L"";
}

}  // namespace

std::wstring WhyNotOfThisRelease(HANDLE file, const wchar_t* path) {
  platform::UniqueLocal block;
  DWORD size = 0;
  if (!ReadWholeFile(file, block, size)) return L"its file cannot be read";
  const BYTE* bytes = static_cast<const BYTE*>(block.Get());
  ProgramFileFacts facts = ReadProgramFile(bytes, size);
  if (!facts.x64Program) return L"not an x86-64 program";
  if (!facts.hasVersion) return L"no version information";
  const std::wstring ours = KARVELON_VERSION_WIDE;
  // The version strings are compared as text, not as numbers, so "1.2" and "1.2.0" would differ.
  if (facts.fileVersion != ours) return L"version " + Shown(facts.fileVersion) + L", not " + ours;
  if (facts.productVersion != ours) return L"product version " + Shown(facts.productVersion) + L", not " + ours;
  if (facts.originalFilename != kExpectedOriginalFilename)
    return L"original file name " + Shown(facts.originalFilename) + L", not " + kExpectedOriginalFilename;
  return WhySignerDiffers(file, path, bytes, size);
}
