// The tests' program execution: each fault strikes at the count the test asked for.
#include "support/fake_programs.h"

namespace lectern {

// The count goes up before the comparison, so the first call is 1 and a failRewindAt of 0 matches
// nothing. The failing call leaves the real file untouched.
int FakePrograms::Rewind(int handle) {
  if (++rewinds_ == failRewindAt) return dos::kInvalidHandle;
  return PosixPrograms::Rewind(handle);
}

int FakePrograms::Write(int handle, const std::uint8_t* data, std::size_t count, std::size_t& written) {
  written = 0;
  if (++writes_ == failWriteAt) return dos::kAccessDenied;
  return PosixPrograms::Write(handle, data, count, written);
}

int FakePrograms::Read(int handle, std::uint8_t* data, std::size_t count, std::size_t& got) {
  got = 0;
  ++reads_;
  if (reads_ == failReadAt) return dos::kAccessDenied;
  // A short read still returns the base's result: asked for 1000 bytes, it requests 500, so only
  // got shows the shortfall.
  if (reads_ == shortReadAt) count /= 2;
  return PosixPrograms::Read(handle, data, count, got);
}

int FakePrograms::Run(const std::string& path, const std::string& tail) {
  // Recorded before the program runs, so calls already includes the current run.
  calls.push_back(Call{path, tail, SplitCommandTail(tail)});
  return program ? program(calls.back()) : 0;
}

}  // namespace lectern
