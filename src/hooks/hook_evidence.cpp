#include "hooks/hook_evidence.h"

#include <cstring>

#include "log/debug_agent.h"
#include "log/hook_evidence_text.h"

#include "platform/remote_process.h"

namespace {

int32_t Signed32(const BYTE* bytes) {
  uint32_t value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return static_cast<int32_t>(value);
}

// Where the instruction at `address` leads; false when it is no jump or
// call this knows, or its pointer cannot be read.
bool FindJumpTarget(HANDLE process, bool process64Bit, uint64_t address, const BYTE* found, uint64_t& target) {
  switch (found[0]) {
    case 0xE9:
    case 0xE8:
      target = address + 5 + static_cast<int64_t>(Signed32(found + 1));
      return true;
    case 0xEB:
      target = address + 2 + static_cast<int8_t>(found[1]);
      return true;
    case 0xFF: {
      if (found[1] != 0x25) return false;
      // The displacement's last byte lies past the five read.
      BYTE instruction[6];
      if (!platform::ReadRemote(process, address, instruction, sizeof instruction) ||
          std::memcmp(instruction, found, 5) != 0)
        return false;
      const int32_t displacement = Signed32(instruction + 2);
      if (process64Bit) {
        uint64_t pointer = 0;
        if (!platform::ReadRemote(process, address + 6 + static_cast<int64_t>(displacement), &pointer, 8)) return false;
        target = pointer;
      } else {
        uint32_t pointer = 0;
        if (!platform::ReadRemote(process, static_cast<uint32_t>(displacement), &pointer, 4)) return false;
        target = pointer;
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void TakeHookEvidence(RunSummary::HookEvidence& evidence, HANDLE process, bool process64Bit, uint64_t address,
                      const BYTE* fileBytes, const BYTE* foundBytes) {
  std::memcpy(evidence.fileBytes, fileBytes, sizeof evidence.fileBytes);
  std::memcpy(evidence.foundBytes, foundBytes, sizeof evidence.foundBytes);
  uint64_t target = 0;
  evidence.hasJumpTarget = FindJumpTarget(process, process64Bit, address, foundBytes, target);
  if (!process64Bit) target &= 0xFFFFFFFFu;
  evidence.jumpTarget = evidence.hasJumpTarget ? target : 0;
  evidence.targetModule = evidence.hasJumpTarget ? platform::MappedFileBaseName(process, target) : std::wstring();
}

void LogHookEvidence(uint32_t processId, const wchar_t* exportName, const RunSummary::HookEvidence& evidence) {
  std::wstring target = L"none";
  if (evidence.hasJumpTarget) {
    target = JumpTargetText(evidence.jumpTarget) + L" in ";
    target += evidence.targetModule.empty() ? L"no mapped file" : evidence.targetModule;
  }
  CDebugAgent::GetInstance()->Print(0, L"Hooked %s in process [%d]: found bytes %s, file bytes %s, jump target %s\n",
                                    exportName, static_cast<int>(processId), EntryBytesText(evidence.foundBytes).c_str(),
                                    EntryBytesText(evidence.fileBytes).c_str(), target.c_str());
}
