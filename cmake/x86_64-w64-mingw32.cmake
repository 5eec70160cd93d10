# Cross-compiles the 64-bit Windows build (KarvelonRemover64.exe).
set(KARVELON_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
