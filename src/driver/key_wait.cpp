#include "driver/key_wait.h"

void WaitForKeyPress() {}
