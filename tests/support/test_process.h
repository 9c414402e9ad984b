// A process for tests: arguments and environment given by the test, and an end that
// throws ProcessEnded so that a test can watch a viewer quit.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pc/process.h"

namespace lectern {

struct ProcessEnded {
  int code;
};

class TestProcess final : public Process {
 public:
  explicit TestProcess(std::vector<std::string> args = {}, std::map<std::string, std::string> env = {})
      : args_(std::move(args)), env_(std::move(env)) {}
  const std::vector<std::string>& Arguments() const override { return args_; }
  std::string GetEnv(std::string_view name) const override;
  void SetEnv(std::string name, std::string value) { env_[std::move(name)] = std::move(value); }
  // Runs the exit chain and throws ProcessEnded{code}.
  [[noreturn]] void Exit(int code) override;

 private:
  std::vector<std::string> args_;
  std::map<std::string, std::string> env_;
};

}  // namespace lectern
