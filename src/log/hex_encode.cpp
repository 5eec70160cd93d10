#include "log/hex_encode.h"

void HexEncode(char* output, size_t count, const unsigned char* input) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t k = 0; k < count; ++k) {
    output[2 * k] = kDigits[input[k] >> 4];
    output[2 * k + 1] = kDigits[input[k] & 0x0F];
  }
  output[2 * count] = 0;
}
