// Helpers shared by the test suites.
#pragma once

#include <string>

namespace lectern::testing {

// A fresh, empty directory under the system's temporary directory.
std::string TempDir();

}  // namespace lectern::testing
