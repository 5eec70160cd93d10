// Checking a journal entry's security descriptor before anything applies it:
// the entry comes from the registry, where others with enough rights could
// have written anything.
#pragma once
#include <cstddef>

#include "platform/win32.h"

// Whether `bytes` hold one whole self-relative descriptor with a DACL (a
// null one included) and no SACL, every offset and length inside them;
// `hasOwner` says whether it holds an owner.
bool IsWholeJournaledDescriptor(const BYTE* bytes, size_t size, bool& hasOwner);
