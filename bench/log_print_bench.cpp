// CDebugAgent::Print of short level-0 messages on a simulated machine, in
// bytes of Debug.log per second, beside a bare loop that enciphers and
// hex-encodes the same bytes in one buffer.
#include <benchmark/benchmark.h>

#include <cstring>

#include "log/debug_agent.h"
#include "log/hex_encode.h"
#include "log/rc4.h"
#include "winsim/machine/machine.h"

namespace {

const wchar_t kMessage[] = L"Thread 1234 checked.";  // 20 units
const size_t kUnits = 20;
// 4 hexadecimal characters per unit and one line break.
const size_t kDebugLogBytesPerMessage = 4 * kUnits + 4;

void PrintShortMessages(benchmark::State& state) {
  winsim::Machine machine;
  CDebugAgent* log = CDebugAgent::GetInstance();
  log->Open();
  size_t sinceCheck = 0;
  for (auto _ : state) {
    log->Print(0, L"%s", kMessage);
    // Keep the simulated file small: drop what was written, now and then.
    if (++sinceCheck == 65536) {
      sinceCheck = 0;
      for (const auto& file : machine.handles.All<winsim::FileHandle>()) {
        file->node->bytes.clear();
        file->position = 0;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDebugLogBytesPerMessage));
}
BENCHMARK(PrintShortMessages);

void BareCipherAndHex(benchmark::State& state) {
  unsigned char plain[2 * kUnits];
  for (size_t k = 0; k < kUnits; ++k) {
    plain[2 * k] = static_cast<unsigned char>(kMessage[k] & 0xFF);
    plain[2 * k + 1] = static_cast<unsigned char>((kMessage[k] >> 8) & 0xFF);
  }
  unsigned char permutation[256];
  int i = 0, j = 0;
  RC4State cipher{permutation, &i, &j};
  RC4Init(cipher, kDebugLogKey, kDebugLogKeyLength);
  unsigned char bytes[2 * kUnits];
  char hex[4 * kUnits + 1];
  for (auto _ : state) {
    std::memcpy(bytes, plain, sizeof bytes);
    RC4Crypt(cipher, bytes, sizeof bytes);
    HexEncode(hex, sizeof bytes, bytes);
    benchmark::DoNotOptimize(hex);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDebugLogBytesPerMessage));
}
BENCHMARK(BareCipherAndHex);

}  // namespace

BENCHMARK_MAIN();
