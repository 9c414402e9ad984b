// Temporary directories for tests and benchmarks: each one fresh and empty, named after
// the process that made it, so that what a killed run leaves behind can be told apart
// and swept away by a later one.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace lectern::testing {

// A fresh, empty directory under the system's temporary directory, named after this
// process ("lectern-test-<pid>-XXXXXX"); empty when none could be made. The caller
// removes it: TempDirectory is the one that does so itself. The first call of a run
// also removes what earlier runs that were killed or crashed left (see
// SweepLeftoverTempDirs).
std::string TempDir();

// Removes the directories under base that TempDir made in processes that are gone, once
// they are older than minAge: a test process that is killed (a timeout, Ctrl-C, a
// sanitizer's abort) runs none of its clean-ups. A directory whose process still runs,
// or that is young enough to belong to a run in another process namespace, stays.
void SweepLeftoverTempDirs(const std::string& base, std::chrono::seconds minAge);

// A directory of TempDir's that goes, with what is in it, when the object does. Made
// with Where::kCurrent it is the current directory while it lives, and the previous one
// comes back first: for commands that take names relative to where they run.
class TempDirectory {
 public:
  enum class Where { kAside, kCurrent };
  explicit TempDirectory(Where where = Where::kAside);
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  // Empty when no directory could be made.
  const std::string& Path() const { return path_; }
  // Writes bytes to the file name in the directory; its path.
  std::string Write(std::string_view name, std::string_view bytes) const;

 private:
  std::string path_;
  std::string before_;  // the current directory to go back to; empty when it was not changed
};

}  // namespace lectern::testing
