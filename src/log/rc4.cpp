#include "log/rc4.h"

const unsigned char kDebugLogKey[kDebugLogKeyLength] = {
    0x47, 0x87, 0xf3, 0x85, 0xa4, 0x21, 0x65, 0xb4, 0x5a, 0xb3, 0xe2, 0xd3, 0x3f, 0xf6, 0x5d, 0x39,
    0x14, 0x24, 0x19, 0x23, 0x74, 0x14, 0xbb, 0xbd, 0xa6, 0xd1, 0x5d, 0x16, 0xa1, 0x6b, 0x2a, 0xb3,
    0x16, 0x18, 0xd0, 0xc6, 0x15, 0xfa, 0x7c, 0x5b, 0xa0, 0xf0, 0x28, 0x8b, 0x19, 0x66, 0x37, 0x4f,
    0xcf, 0xf9, 0x61, 0xc9, 0xdd, 0x6d, 0xc3, 0xd0, 0xb7, 0x6a, 0x72, 0x0e, 0x61, 0xc1, 0x30, 0x99,
    0xc5, 0x92, 0x30, 0x0e, 0xc0, 0x09, 0x95, 0xed, 0x9a, 0xa1, 0x1e, 0x22, 0x30, 0x4b, 0xcf, 0xaa,
    0xb5, 0x15, 0x1e, 0xc3, 0x38, 0xa0, 0x13, 0xac, 0xa7, 0x6b, 0x53, 0xe3, 0x81, 0x9d, 0xc4, 0xbe,
    0xc6, 0xde, 0x1d, 0x55, 0xe7, 0xbd, 0xfd, 0x50, 0x98, 0x1c, 0xfc, 0xb3, 0x0a, 0xef, 0x25, 0xc4,
    0xbf, 0x0e, 0xbf, 0x1d, 0x83, 0x15, 0x6c, 0x0a, 0xd4, 0x29, 0x16, 0xd2, 0x0f, 0x52, 0xbf, 0xfc,
};

void RC4Init(RC4State state, const unsigned char* key, int keyLength) {
  unsigned char* s = state.permutation;
  for (int k = 0; k < 256; ++k) s[k] = static_cast<unsigned char>(k);
  int j = 0;
  for (int k = 0; k < 256; ++k) {
    j = (j + s[k] + key[k % keyLength]) & 0xFF;
    unsigned char swap = s[k];
    s[k] = s[j];
    s[j] = swap;
  }
  *state.i = 0;
  *state.j = 0;
}

void RC4Crypt(RC4State state, unsigned char* bytes, size_t count) {
  unsigned char* s = state.permutation;
  unsigned i = static_cast<unsigned>(*state.i) & 0xFF;
  unsigned j = static_cast<unsigned>(*state.j) & 0xFF;
  for (size_t k = 0; k < count; ++k) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    unsigned char swap = s[i];
    s[i] = s[j];
    s[j] = swap;
    bytes[k] ^= s[(s[i] + s[j]) & 0xFF];
  }
  *state.i = static_cast<int>(i);
  *state.j = static_cast<int>(j);
}

namespace {

int HexValue(unsigned long unit) {
  if (unit >= '0' && unit <= '9') return static_cast<int>(unit - '0');
  if (unit >= 'a' && unit <= 'f') return static_cast<int>(unit - 'a' + 10);
  if (unit >= 'A' && unit <= 'F') return static_cast<int>(unit - 'A' + 10);
  return -1;
}

template <class Unit>
bool ParseKey(const Unit* text, unsigned char key[kDebugLogKeyLength]) {
  if (!text) return false;
  unsigned char parsed[kDebugLogKeyLength];
  for (int k = 0; k < 2 * kDebugLogKeyLength; ++k) {
    int digit = HexValue(static_cast<unsigned long>(text[k]));
    if (digit < 0) return false;  // also stops at a terminator that comes early
    if (k % 2 == 0) parsed[k / 2] = static_cast<unsigned char>(digit << 4);
    else parsed[k / 2] |= static_cast<unsigned char>(digit);
  }
  if (text[2 * kDebugLogKeyLength] != 0) return false;
  for (int k = 0; k < kDebugLogKeyLength; ++k) key[k] = parsed[k];
  return true;
}

}  // namespace

bool ParseDebugLogKey(const wchar_t* text, unsigned char key[kDebugLogKeyLength]) { return ParseKey(text, key); }
bool ParseDebugLogKey(const char* text, unsigned char key[kDebugLogKeyLength]) { return ParseKey(text, key); }
