// The service control manager's database.
#pragma once
namespace winsim {
struct ServiceManager {};
}  // namespace winsim
