/*
 * Copies a run's output into the folder an environment variable names, under a file name built
 * from the running test and a counter; without the variable it does nothing.
 */
#include "support/kept_outputs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace support {

void KeepOutput(const std::string& kind, const std::string& bytes) {
  const char* folder = std::getenv("KARVELON_KEPT_OUTPUTS");
  if (!folder || !*folder) return;
  static int kept = 0;
  std::string name = "run";
  if (const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info())
    name = std::string(test->test_suite_name()) + "." + test->name();
  // Names of parameterized tests contain slashes, which would otherwise be taken as subfolders.
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  std::ofstream out(std::string(folder) + "/" + name + "." + std::to_string(++kept) + "." + kind, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot keep " << kind << " in " << folder;
}

}  // namespace support
