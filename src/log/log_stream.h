// A file written as a UTF-16 text stream in "wt,ccs=UNICODE" mode would be:
// BOM FF FE, each unit as two bytes low first, each line feed as 0D 00 0A 00.
#pragma once
#include <cstddef>

class LogStream;
