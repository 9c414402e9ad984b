// Bounded reads and safe writes. A read stops at a limit, so that a huge or endless input
// costs bounded memory and time. An output never damages what is there: a regular file is
// written to a temporary file beside it and renamed into place only when complete (so a
// failure leaves the old file as it was), keeping the old file's mode and owner; a
// device, FIFO or socket is written straight through; a symbolic link is followed; a
// directory or a block device is refused; "-" is standard output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "files/safe_output.h"
#include "text/error.h"

namespace lectern::bind {

struct ReadFailure {
  std::string message;    // "cannot read F: reason", or the reason the input is too large
  bool tooLarge = false;  // the input passed a limit; message names it
};

struct ReadLimits {
  // The most bytes the read keeps or, with keepTail, looks at.
  std::uint64_t mostBytes = UINT64_MAX;
  // 0 keeps the whole input; otherwise only its last keepTail bytes are kept (the total
  // read is still bounded by mostBytes).
  std::size_t keepTail = 0;
  // Called after every piece read with the bytes so far and where the new ones start; a
  // message stops the read as too large.
  std::function<Error(const std::vector<std::uint8_t>& bytes, std::size_t newFrom)> check;
};

// Reads path ("-" for standard input) into bytes. total is set to the number of bytes the
// input held (more than bytes.size() with keepTail).
std::optional<ReadFailure> ReadFile(const std::string& path, const ReadLimits& limits, std::vector<std::uint8_t>& bytes,
                                    std::uint64_t* total = nullptr);

// True when both paths name the same existing file ("-" names none).
bool SameFile(const std::string& a, const std::string& b);

class PendingOutput {
 public:
  // standardOutput receives the bytes when path is "-" (file descriptor 1 when null).
  PendingOutput(std::string path, std::vector<std::uint8_t> bytes, mode_t mode, std::ostream* standardOutput = nullptr)
      : path_(std::move(path)), bytes_(std::move(bytes)), mode_(mode), standardOutput_(standardOutput) {}
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  PendingOutput(PendingOutput&& other) noexcept;
  ~PendingOutput() = default;  // the safe output removes a temporary file not committed

  const std::string& path() const { return path_; }
  bool ToStandardOutput() const { return path_ == "-"; }
  // Finds what the path names and, for a file to replace, writes the temporary file (the
  // old file's mode and owner, or mode less the umask for a new one) and flushes it to
  // disk. Nothing reaches a device, a FIFO, a socket or standard output yet.
  [[nodiscard]] Error Prepare();
  // Renames the temporary file over the target, or writes the bytes straight through.
  [[nodiscard]] Error Commit();
  void Discard();

 private:
  [[nodiscard]] Error Failed(const std::string& why) const;
  [[nodiscard]] Error Failed(const files::Failure& failure) const;
  [[nodiscard]] Error CommitStraight();

  std::string path_;
  std::vector<std::uint8_t> bytes_;
  mode_t mode_;
  std::ostream* standardOutput_;
  bool prepared_ = false;
  files::Target target_;  // what path_ names, its symbolic links followed
  files::SafeOutput output_;
};

// Writes every output, or none of the files to replace: all are prepared before the first
// is committed. Messages go to err with the program's name, except for standard output
// when readerGone says that its reader has gone away.
bool WriteOutputs(std::vector<PendingOutput>& outputs, std::ostream& err, const std::function<bool()>& readerGone = {});

}  // namespace lectern::bind
