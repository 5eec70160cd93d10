// Little-endian stores into built image bytes, for tests that damage them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace hooks_test {

inline void Put32(std::string& bytes, size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(value >> (8 * k));
}
inline void Put16(std::string& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<char>(value);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

}  // namespace hooks_test
