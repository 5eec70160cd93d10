// The service control manager's database.
//
// Services are enumerated in the order of their names, without regard to
// letter case, as the manager keeps its database. Numbers (types, start
// types, states, errors) are Windows' values.
#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "winsim/core/handle_table.h"

namespace winsim {

struct Service {
  std::wstring name;
  std::wstring displayName;
  std::wstring binaryPath;
  uint32_t type = 0x20;       // SERVICE_WIN32_SHARE_PROCESS
  uint32_t startType = 2;     // SERVICE_AUTO_START
  uint32_t state = 1;         // SERVICE_STOPPED
  uint32_t errorControl = 1;  // SERVICE_ERROR_NORMAL
  std::wstring loadOrderGroup;
  std::vector<std::wstring> dependencies;
  std::wstring startName = L"LocalSystem";

  // Test controls: the error that OpenServiceW and StartServiceW fail with
  // (0: they succeed), as a service whose own security or whose program
  // refuses would make them fail.
  uint32_t openError = 0;
  uint32_t startError = 0;
  // How many times StartServiceW started this service.
  int startCount = 0;
};

class ServiceManager {
 public:
  // Adds a service (type share-process, state stopped unless changed).
  Service& Add(const std::wstring& name, const std::wstring& displayName, const std::wstring& binaryPath,
               uint32_t startType = 2);
  // The service of that name (letter case ignored); nullptr when there is none.
  Service* Find(const std::wstring& name);
  // The database in enumeration order.
  std::vector<Service*> InOrder();

  // The most bytes one enumeration call returns, and asks for; Windows caps
  // a call at 256 KiB. Tests lower it so that the resume handle is used.
  uint32_t enumerationLimit = 256 * 1024;
  // Test control: the error OpenSCManagerW fails with (0: it succeeds).
  uint32_t openManagerError = 0;

 private:
  std::list<Service> services_;  // references stay valid as services are added
};

// Handles of the manager and of one service.
struct ServiceManagerHandle : KernelObject {
  uint32_t access = 0;
  const char* Kind() const override { return "service manager"; }
};

struct ServiceHandle : KernelObject {
  std::wstring name;  // the service's name as the database holds it
  uint32_t access = 0;
  const char* Kind() const override { return "service"; }
};

}  // namespace winsim
