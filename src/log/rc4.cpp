#include "log/rc4.h"
