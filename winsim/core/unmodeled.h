// The loud failure of the simulation: a call made in a way winsim does not
// model throws, so the test fails rather than seeing a quiet success.
#pragma once
#include <stdexcept>
#include <string>

namespace winsim {

// Thrown when the product calls a function in a way the simulation does not
// model: a test must fail rather than see a quiet success.
struct UnmodeledCall : std::logic_error {
  using std::logic_error::logic_error;
};
[[noreturn]] void Unmodeled(const std::string& what);

}  // namespace winsim
