// The ReadDebugLog program as a function: arguments in, printed text and an
// exit code out (0 read, 1 unreadable or damaged file, 2 bad arguments).
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace debuglog {

// `arguments` excludes the program name.
int RunReader(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace debuglog
