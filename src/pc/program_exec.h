// Program execution and the swap directory: DOS's load-and-execute, and the files the
// swap engine keeps the viewer's image in while a program runs. The real one starts
// programs with posix_spawn (never through a shell) and keeps swap files in a directory
// private to the user; the test one runs a test's stand-in and can fail on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_errors.h"

namespace lectern {

class TerminalGuard;

// errno as a DOS error code: ENOENT 2, EACCES 5, ENOMEM and E2BIG 8, ENOEXEC 11, others 31.
int DosErrorFromErrno(int error);

// A packed DOS time stamp: date in the high word (years since 1980, month, day), time
// in the low word (hours, minutes, two-second units).
std::uint32_t PackDosTime(std::time_t time);
struct DosDate {
  int year = 1980;
  int month = 1;
  int day = 1;
};
DosDate UnpackDosDate(std::uint32_t stamp);

// A command tail split into arguments: at blanks, with double quotes grouping blanks
// into one argument (the quotes themselves are dropped).
std::vector<std::string> SplitCommandTail(std::string_view tail);

class ProgramExec {
 public:
  virtual ~ProgramExec() = default;

  // The directory swap files go in ("the root of a fixed disk"); empty when no directory
  // private to the user can be had.
  virtual std::string SwapDirectory() = 0;
  // Find-first with any attribute: the entry's packed time stamp, nullopt when nothing
  // of that name exists.
  virtual std::optional<std::uint32_t> FindFirst(const std::string& path) = 0;
  // Erases a file; a DOS error code.
  virtual int Erase(const std::string& path) = 0;
  // Free bytes where path lies; -1 when that cannot be told (an invalid drive).
  virtual std::int64_t FreeSpace(const std::string& path) = 0;

  // The swap file: created new and private (never an existing file or a link), then
  // positioned, written and read whole, committed and closed. DOS error codes.
  virtual int CreateSwapFile(const std::string& path, int& handle) = 0;
  virtual int Rewind(int handle) = 0;
  virtual int Write(int handle, const std::uint8_t* data, std::size_t count, std::size_t& written) = 0;
  virtual int Read(int handle, std::uint8_t* data, std::size_t count, std::size_t& got) = 0;
  virtual int Commit(int handle) = 0;
  virtual int Close(int handle) = 0;

  // Load and execute: runs the program at path with the command tail's arguments and
  // waits for it. 0 when it ran (its own exit code is not looked at, and a program ended
  // by a signal has run too), else the DOS error code of the start.
  virtual int Run(const std::string& path, const std::string& tail) = 0;
};

// The real services over POSIX.
class PosixPrograms : public ProgramExec {
 public:
  // base: where the private swap directory is made; empty: $XDG_RUNTIME_DIR, else
  // $TMPDIR, else /tmp. guard (may be null): Ctrl-C and Ctrl-\ are left to the child
  // while it runs, and a swap file still open is removed even after a crash.
  explicit PosixPrograms(std::string base = {}, TerminalGuard* guard = nullptr);
  ~PosixPrograms() override;
  PosixPrograms(const PosixPrograms&) = delete;
  PosixPrograms& operator=(const PosixPrograms&) = delete;

  std::string SwapDirectory() override;
  std::optional<std::uint32_t> FindFirst(const std::string& path) override;
  int Erase(const std::string& path) override;
  std::int64_t FreeSpace(const std::string& path) override;
  int CreateSwapFile(const std::string& path, int& handle) override;
  int Rewind(int handle) override;
  int Write(int handle, const std::uint8_t* data, std::size_t count, std::size_t& written) override;
  int Read(int handle, std::uint8_t* data, std::size_t count, std::size_t& got) override;
  int Commit(int handle) override;
  int Close(int handle) override;
  int Run(const std::string& path, const std::string& tail) override;

 private:
  static void RemoveOpenSwapFile(void* self) noexcept;

  std::string base_;
  TerminalGuard* guard_;
  // The swap file that exists now, for the crash handler (async-signal-safe unlink).
  char openSwapPath_[4096] = {};
};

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
