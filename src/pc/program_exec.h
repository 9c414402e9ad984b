// Program execution and the swap directory: DOS's load-and-execute, and the files the
// swap engine keeps the viewer's image in while a program runs. The POSIX host starts
// programs with posix_spawn (never through a shell) and keeps swap files in a directory
// private to the user; the tests run a stand-in and can fail on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos_errors.h"

namespace lectern {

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

}  // namespace lectern
