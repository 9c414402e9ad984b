// Whole-file reads and atomic writes: an output is written to a temporary file beside its
// target and renamed into place only when it is complete, so a failure never leaves a
// half-written file behind.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lectern::bind {

// The error message ("cannot read F: reason") or nullopt when bytes holds the file.
std::optional<std::string> ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

class PendingOutput {
 public:
  PendingOutput(std::string path, std::vector<std::uint8_t> bytes, mode_t mode)
      : path_(std::move(path)), bytes_(std::move(bytes)), mode_(mode) {}
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  PendingOutput(PendingOutput&& other) noexcept;
  ~PendingOutput() { Discard(); }

  const std::string& path() const { return path_; }
  // Writes the temporary file (mode as given, less the umask) and flushes it to disk.
  std::optional<std::string> Prepare();
  // Renames the temporary file over the target.
  std::optional<std::string> Commit();
  void Discard();

 private:
  std::string path_;
  std::vector<std::uint8_t> bytes_;
  mode_t mode_;
  std::string temp_;
};

}  // namespace lectern::bind
