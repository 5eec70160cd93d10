// Copies of what whole runs wrote, for checks outside the test program: when
// the environment variable KARVELON_KEPT_OUTPUTS names a folder, every whole
// run leaves its Summary.json and Debug.log there (tests/tools/
// check_kept_outputs.py validates the records against docs/summary.schema.json
// and reads the logs with both readers). Without it nothing is written.
#pragma once
#include <string>

namespace support {

// Writes `bytes` as "<test>.<n>.<kind>" into the folder; `kind` is the file's
// name ("Summary.json", "Debug.log").
void KeepOutput(const std::string& kind, const std::string& bytes);

}  // namespace support
