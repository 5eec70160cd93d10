#pragma once
#include "winsim/api/base.h"

struct SC_HANDLE__;
typedef SC_HANDLE__* SC_HANDLE;
typedef SC_HANDLE* LPSC_HANDLE;

BOOL CloseServiceHandle(SC_HANDLE handle);
