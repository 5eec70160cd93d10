#pragma once

// Waits for one key press on the console; returns at once without a console.
void WaitForKeyPress();
