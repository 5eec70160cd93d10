// Registry keys, typed values and per-key security descriptors.
#pragma once
namespace winsim {
struct Registry {};
}  // namespace winsim
