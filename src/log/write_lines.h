// The line layouts of the two logs.
#pragma once
#include <cstddef>

class LogStream;

// Report.log: the text up to its first NUL in pieces of 80 units, each piece
// and then the rest (possibly empty) followed by a line feed. Returns 1, or 0
// when the stream is not open.
int WriteLines(const wchar_t* text, LogStream* stream);

// Debug.log: bytes[0..count) as lowercase hexadecimal characters of one byte
// each, in lines of 160 characters and then the rest (possibly empty), each
// followed by a line break. Returns 1, or 0 when the stream is not open.
int WriteHexLines(const unsigned char* bytes, size_t count, LogStream* stream);
