// SHA-1 of a whole file's bytes: the hash that catalogs list.
#include <cstdint>
#include <string>

#include "winsim/trust/trust_store.h"

namespace winsim {

namespace {

// `bits` must stay between 1 and 31, since shifting a 32-bit value by 32 is undefined; the callers
// use 1, 5 and 30.
uint32_t Rotl(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

// Folds one 64-byte block into `state` in place, so blocks must be passed in file order.
void Compress(uint32_t state[5], const unsigned char block[64]) {
  uint32_t w[80];
  for (int t = 0; t < 16; ++t)
    w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 | uint32_t(block[4 * t + 2]) << 8 |
           uint32_t(block[4 * t + 3]);
  for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t next = Rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = next;
  }
  // Adding to the old state, not replacing it, makes the result depend on the earlier blocks too.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

std::string TrustStore::HashOf(const std::string& bytes) {
  uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string message = bytes;
  uint64_t bitLength = uint64_t(bytes.size()) * 8;
  // Padding fills the last block: three bytes gain 0x80, 52 zeros and the 8-byte length, 64 in
  // all. With 56 bytes the marker makes 57, so zeros run to 120 and the length ends a second
  // block.
  message.push_back(char(0x80));
  while (message.size() % 64 != 56) message.push_back('\0');
  for (int shift = 56; shift >= 0; shift -= 8) message.push_back(char((bitLength >> shift) & 0xFF));
  for (size_t offset = 0; offset < message.size(); offset += 64)
    Compress(state, reinterpret_cast<const unsigned char*>(message.data() + offset));
  // The digest is 20 raw bytes, high byte of each word first, not hex text.
  std::string digest;
  for (uint32_t word : state)
    for (int shift = 24; shift >= 0; shift -= 8) digest.push_back(char((word >> shift) & 0xFF));
  return digest;
}

}  // namespace winsim
