// The ReadDebugLog program as a function: arguments in, printed text and an
// exit code out: 0 read (or the usage asked for), 1 unreadable or damaged
// file, 2 arguments that do not fit: bad usage, or a key that deciphers the
// file into something that is not the tool's messages.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace debuglog {

// `arguments` excludes the program name; paths are UTF-8.
int RunReader(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace debuglog
