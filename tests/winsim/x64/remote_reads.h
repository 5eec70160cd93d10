// How the winsim tests of 64-bit Windows read another process as the
// 64-bit tool does: the ntdll queries by name, bytes and fields at 64-bit
// addresses, counted strings of either width.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "winsim/api/ntdll.h"
#include "winsim/machine/machine.h"
#include "winsim/win32.h"

namespace x64 {

const DWORD kMarker = 0xdeadbeef;

inline LPVOID At(uint64_t address) { return reinterpret_cast<LPVOID>(uintptr_t(address)); }

template <class Function>
Function Exported(const wchar_t* library, const char* name) {
  FARPROC found = GetProcAddress(GetModuleHandleW(library), name);
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}
inline PFN_NtQueryInformationProcess QueryProcess() {
  return Exported<PFN_NtQueryInformationProcess>(L"ntdll.dll", "NtQueryInformationProcess");
}
inline PFN_NtQueryInformationThread QueryThread() {
  return Exported<PFN_NtQueryInformationThread>(L"ntdll.dll", "NtQueryInformationThread");
}

// A little-endian field of `size` bytes (2, 4 or 8) in a record.
inline uint64_t Field(const BYTE* record, size_t offset, size_t size) {
  uint64_t value = 0;
  std::memcpy(&value, record + offset, size);
  return value;
}

// ReadProcessMemory of exactly `size` bytes; empty when it fails.
inline std::vector<BYTE> Read(HANDLE process, uint64_t address, size_t size) {
  std::vector<BYTE> bytes(size);
  SIZE_T read = 0;
  if (!ReadProcessMemory(process, At(address), bytes.data(), size, &read) || read != size) return {};
  return bytes;
}

// A pointer of `width` bytes at `address`; 0 when it cannot be read.
inline uint64_t ReadPointer(HANDLE process, uint64_t address, size_t width) {
  std::vector<BYTE> bytes = Read(process, address, width);
  return bytes.empty() ? 0 : Field(bytes.data(), 0, width);
}

// The text of the UNICODE_STRING at `address` in the layout of `width`
// (lengths, then the text's address at +4 or +8); "?" when unreadable.
inline std::wstring CountedText(HANDLE process, uint64_t address, size_t width) {
  std::vector<BYTE> head = Read(process, address, 2 * width);
  if (head.empty()) return L"?";
  std::vector<BYTE> text = Read(process, Field(head.data(), width, width), Field(head.data(), 0, 2));
  if (text.size() != Field(head.data(), 0, 2)) return L"?";
  std::wstring units;
  for (size_t k = 0; k + 1 < text.size(); k += 2) units.push_back(static_cast<wchar_t>(text[k] | text[k + 1] << 8));
  return units;
}

// The command line a reader reaches from a PEB of that width.
inline std::wstring CommandLineFrom(HANDLE process, uint64_t peb, size_t width) {
  uint64_t parameters = ReadPointer(process, peb + (width == 8 ? 0x20 : 0x10), width);
  return CountedText(process, parameters + (width == 8 ? 0x70 : 0x40), width);
}

inline std::vector<uint64_t> Bases(const HMODULE* modules, DWORD needed) {
  std::vector<uint64_t> bases;
  for (DWORD k = 0; k < needed / sizeof(HMODULE); ++k) bases.push_back(reinterpret_cast<uintptr_t>(modules[k]));
  return bases;
}

}  // namespace x64
