// Lays out a new process's memory, modules and main thread (process_layout.cpp).
#pragma once
#include "winsim/processes/processes.h"

namespace winsim {

void LayOutProcess(Process& process, Processes& processes);

}  // namespace winsim
