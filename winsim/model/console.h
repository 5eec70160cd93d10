// The process's console: output bytes and queued input events.
#pragma once
namespace winsim {
struct Console {};
}  // namespace winsim
