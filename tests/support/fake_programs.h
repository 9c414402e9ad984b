// Program execution for tests, over the POSIX host's real swap files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/posix/posix_programs.h"

namespace lectern {

// Tests: real swap files in a directory under the test's own base, a stand-in for the
// program, and faults on request.
class FakePrograms final : public PosixPrograms {
 public:
  struct Call {
    std::string path;
    std::string tail;
    std::vector<std::string> args;
  };
  using Program = std::function<int(const Call&)>;

  explicit FakePrograms(std::string base) : PosixPrograms(std::move(base)) {}

  // The program's stand-in: runs in place of the child, returns the run's DOS code.
  // Unset: every run succeeds.
  Program program;
  std::vector<Call> calls;
  std::optional<std::int64_t> freeSpace;  // unset: the real free space
  bool noSwapDirectory = false;
  int failWriteAt = 0;   // the nth Write fails (1 = the first); 0: none
  int failReadAt = 0;    // the nth Read fails
  int failRewindAt = 0;  // the nth Rewind fails
  int shortReadAt = 0;   // the nth Read gets only half

  std::string SwapDirectory() override { return noSwapDirectory ? std::string() : PosixPrograms::SwapDirectory(); }
  std::int64_t FreeSpace(const std::string& path) override {
    return freeSpace ? *freeSpace : PosixPrograms::FreeSpace(path);
  }
  int Rewind(int handle) override;
  int Write(int handle, const std::uint8_t* data, std::size_t count, std::size_t& written) override;
  int Read(int handle, std::uint8_t* data, std::size_t count, std::size_t& got) override;
  int Run(const std::string& path, const std::string& tail) override;

 private:
  int writes_ = 0, reads_ = 0, rewinds_ = 0;
};

}  // namespace lectern
