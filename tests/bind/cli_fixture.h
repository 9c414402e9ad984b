// The lectern-bind command-line tests' common ground: a directory of the test's own, its
// files, and a run of the command line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bind/cli.h"
#include "support/test_support.h"

namespace lectern::bind::testing {

struct Outcome {
  int code;
  std::string out, err;
};

class CliDirectory : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // lectern-bind with args, as if it lay in self (default: the test's directory).
  Outcome Bind(std::vector<std::string> args, const std::string& self = "") {
    std::ostringstream out, err;
    int code = RunCli(args, self.empty() ? dir_ : self, out, err);
    return {code, out.str(), err.str()};
  }

  lectern::testing::TempDirectory temp_;
  const std::string dir_ = temp_.Path();
};

}  // namespace lectern::bind::testing
