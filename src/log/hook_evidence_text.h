// A hooked entry's evidence as text, one form for Debug.log and Summary.json.
#pragma once
#include <cstdint>
#include <string>

// Five bytes as ten lowercase hexadecimal digits: "e910203000".
std::wstring EntryBytesText(const uint8_t (&bytes)[5]);
// An address of another process: "0x" and lowercase hexadecimal digits, no padding.
std::wstring JumpTargetText(uint64_t target);
