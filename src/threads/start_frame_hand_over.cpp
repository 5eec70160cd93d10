#include "threads/start_frame_hand_over.h"

const wchar_t kStartFramesVariable[] = L"KARVELON_START_FRAMES32";

std::wstring LearnStartFramesToHandOver() { return std::wstring(); }
