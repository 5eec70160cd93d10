// RC4 over a caller's state, and the built-in 128-byte Debug.log key.
// Free of platform calls so that the Debug.log reader can share it.
#pragma once
#include <cstddef>

struct RC4State {
  unsigned char* permutation;  // 256 bytes
  int* i;
  int* j;
};

// The built-in key, used whole.
extern const unsigned char kDebugLogKey[128];

// The published key schedule over key[0..keyLength), then i = j = 0.
void RC4Init(RC4State state, const unsigned char* key, int keyLength);
// Enciphers (or deciphers) bytes[0..count) in place, continuing the keystream.
void RC4Crypt(RC4State state, unsigned char* bytes, size_t count);

// Parses exactly 256 hexadecimal digits (either case) into key[128].
bool ParseDebugLogKey(const wchar_t* text, unsigned char key[128]);
