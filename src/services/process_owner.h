// The owner SID of the tool's own process, from a descriptor fetched once.
#pragma once
#include "platform/owner.h"
#include "platform/process_wide.h"
#include "platform/win32.h"

// The process object's security descriptor (owner part), kept for the run.
extern platform::ProcessWide<platform::UniqueLocal> g_ProcessOwnerDescriptor;

// Points `sid` into g_ProcessOwnerDescriptor; 1 when there is an owner SID.
int GetProcessOwnerSid(PSID* sid);
