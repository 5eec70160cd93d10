// A DACL that lets a SID in: the old ACEs without plain denies, plus full access.
#pragma once
#include <memory>

#include "platform/win32.h"

// Fills `newAcl` with every ACE of the descriptor's DACL except the
// access-denied ones, in order, followed by an allow ACE of KEY_ALL_ACCESS
// for `sid`; when those would not fit in an ACL, with the allow ACE alone.
// 1 on success; on failure `newAcl` stays empty.
int BuildWidenedDacl(PSECURITY_DESCRIPTOR descriptor, PSID sid, std::unique_ptr<BYTE[]>& newAcl);
