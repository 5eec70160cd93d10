#pragma once
#include "winsim/api/base.h"
