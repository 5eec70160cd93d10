// ReadDebugLog: prints the messages of a Debug.log as UTF-8, in order, each
// exactly as the tool wrote it.
#include <iostream>
#include <string>
#include <vector>

#include "debuglog/debuglog_decoder.h"
#include "debuglog/reader_command.h"

#ifdef _WIN32
// Wide arguments, so that paths outside the ANSI code page arrive whole.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int k = 1; k < argc; ++k) arguments.push_back(debuglog::ToUtf8(argv[k]));
  return debuglog::RunReader(arguments, std::cout, std::cerr);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return debuglog::RunReader(arguments, std::cout, std::cerr);
}
#endif
