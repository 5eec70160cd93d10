// ReadDebugLog: prints the messages of a Debug.log as UTF-8, in order, each
// exactly as the tool wrote it.
#include <iostream>
#include <string>
#include <vector>

#include "debuglog/reader_command.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return debuglog::RunReader(arguments, std::cout, std::cerr);
}
