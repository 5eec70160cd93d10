// Environment variables of the tool's process.
#pragma once
namespace winsim {
struct Environment {};
}  // namespace winsim
