// Full paths in the working folder, for messages that tell the administrator
// where to look.
#pragma once
#include <string>

// `relative` (such as L"ZelvaneLog") behind the current directory; the
// relative text alone when the directory cannot be read.
std::wstring InWorkingFolder(const wchar_t* relative);
