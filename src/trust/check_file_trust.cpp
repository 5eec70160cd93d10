#include "trust/file_trust.h"

void BuildTrustedSignerList(TrustedSignerList& list) {}
int CheckFileTrust(const TrustedSignerList& list) { return 1; }
