// RC4 over a caller's state, the built-in 128-byte Debug.log key and the
// parsing of a key given as 256 hexadecimal digits. Free of platform calls
// so that the Debug.log reader shares it.
#pragma once
#include <cstddef>

struct RC4State {
  unsigned char* permutation;  // 256 bytes
  int* i;
  int* j;
};

const int kDebugLogKeyLength = 128;

// The built-in key, used whole.
extern const unsigned char kDebugLogKey[kDebugLogKeyLength];

// The published key schedule over key[0..keyLength), then i = j = 0.
void RC4Init(RC4State state, const unsigned char* key, int keyLength);
// Enciphers (or deciphers) bytes[0..count) in place, continuing the keystream.
void RC4Crypt(RC4State state, unsigned char* bytes, size_t count);

// Exactly 256 hexadecimal digits (either case) and nothing else become
// key[0..128); anything else leaves key alone and returns false.
bool ParseDebugLogKey(const wchar_t* text, unsigned char key[kDebugLogKeyLength]);
bool ParseDebugLogKey(const char* text, unsigned char key[kDebugLogKeyLength]);
