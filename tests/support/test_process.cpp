// The tests' process: the environment looked up as the real one looks it up.
#include "support/test_process.h"

namespace lectern {

std::string TestProcess::GetEnv(std::string_view name) const {
  if (name.empty()) return {};
  if (auto it = env_.find(UpperCaseName(name)); it != env_.end()) return it->second;
  if (auto it = env_.find(std::string(name)); it != env_.end()) return it->second;
  return {};
}

void TestProcess::Exit(int code) {
  exits_.RunAll();
  throw ProcessEnded{code};
}

}  // namespace lectern
