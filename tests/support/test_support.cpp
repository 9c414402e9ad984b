// Helpers shared by the test suites.
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lectern::testing {

std::string TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lectern-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

}  // namespace lectern::testing
