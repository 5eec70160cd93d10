#include "log/debug_agent.h"

CDebugAgent* CDebugAgent::GetInstance() { return nullptr; }
int CDebugAgent::Print(int, const wchar_t*, ...) { return 0; }
void CDebugAgent::Flush() {}
