// Bytes as lowercase hexadecimal text, as Debug.log stores them.
#pragma once
#include <cstddef>

// Writes two characters per byte of input (high nibble first) and then a NUL:
// output must hold 2 * count + 1 characters.
void HexEncode(char* output, size_t count, const unsigned char* input);
