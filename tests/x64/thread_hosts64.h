// Service hosts of 64-bit Windows for whole runs of the 64-bit build's
// thread scan: a native 64-bit or a WOW64 svchost.exe with an ordinary
// thread (its start in a module) and a worm thread (its start in private
// memory), and the 32-bit start frames the launcher hands over.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/whole_run.h"
#include "winsim/system/system.h"

namespace x64_threads {

const wchar_t kHostPath[] = L"C:\\Windows\\system32\\svchost.exe";
const wchar_t kHostLine[] = L"C:\\Windows\\system32\\svchost.exe -k netsvcs";

struct Host {
  winsim::Process& process;
  winsim::Thread& ordinary;
  winsim::Thread& worm;
};

// Private executable memory: above 4 GB in a native host, below in a WOW64 one.
inline uint64_t WormStart(winsim::ProcessKind kind) {
  return kind == winsim::ProcessKind::k64Bit ? 0x000000D5F0A30000 : 0x00A30000;
}

// A service host whose threads all carry a start frame of `frames` (native
// hosts always Wine's 64-bit one). The ordinary thread starts in
// kernel32.dll, above 4 GB in a native host.
inline Host AddHost(winsim::Machine& machine, winsim::ProcessKind kind, const wchar_t* commandLine = kHostLine,
                    winsim::StartFrames frames = winsim::StartFrames::kWine) {
  winsim::Process& host = machine.processes.Add(kHostPath, commandLine, kind);
  const uint64_t wormStart = WormStart(kind);
  host.memory.Map(wormStart, 0x10000, PAGE_EXECUTE_READWRITE);
  winsim::Thread& ordinary = host.AddThread(host.ModuleNamed(L"kernel32.dll")->base + 0x1000);
  winsim::Thread& worm = host.AddThread(wormStart);
  for (const auto& thread : host.threads) winsim::LayOutStartFrame(machine, *thread, frames);
  return {host, ordinary, worm};
}

// Hands the 64-bit build the text the 32-bit launcher would have given it.
inline void HandOver(winsim::Machine& machine, const std::wstring& text) {
  machine.environment.Set(L"KARVELON_START_FRAMES32", text.c_str());
}

// Lower-case hexadecimal, zero-padded to `digits`.
inline std::wstring Hex(uint64_t value, int digits) {
  wchar_t text[24];
  swprintf(text, 24, L"%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// What the 32-bit launcher learns on Wine's 32-bit threads.
inline std::wstring WineHandOver(winsim::Machine& machine) {
  return L"v1 learned 0x" +
         Hex(winsim::StartFrameReturn(machine, winsim::StartFrames::kWine, winsim::ProcessKind::kWow64), 8) +
         L" 7 3";
}

inline std::string Found(const winsim::Thread& worm) {
  return "KARVELON thread found, ThreadId: [" + std::to_string(worm.id) + "] ( in process [" +
         std::to_string(worm.ownerId) + "])\r\n";
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Whether the messages hold `run` as consecutive messages.
inline bool HasRun(const std::vector<std::wstring>& messages, const std::vector<std::wstring>& run) {
  return std::search(messages.begin(), messages.end(), run.begin(), run.end()) != messages.end();
}

const char kProcessesWarning[] =
    "Warning: some processes could not be read, so worm threads cannot be ruled out and this scan is "
    "incomplete.\r\n";
const char kStartFramesWarning[] =
    "Warning: thread start frames are not known on this system, so worm threads cannot be found and this scan "
    "is incomplete.\r\n";
const char kVerdict[] = "Congratulations! Your system is clean!\r\n";

}  // namespace x64_threads
