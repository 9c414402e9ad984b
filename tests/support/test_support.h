// Helpers shared by the test suites: temporary directories, whole-screen comparisons
// that print what to paste, and golden files that regenerate on request.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace lectern::testing {

// A fresh, empty directory under the system's temporary directory, named after this
// process ("lectern-test-<pid>-XXXXXX"). The first call of a run also removes what
// earlier runs that were killed or crashed left (see SweepLeftoverTempDirs).
std::string TempDir();

// Removes the directories under base that TempDir made in processes that are gone, once
// they are older than minAge: a test process that is killed (a timeout, Ctrl-C, a
// sanitizer's abort) runs none of its clean-ups. A directory whose process still runs,
// or that is young enough to belong to a run in another process namespace, stays.
void SweepLeftoverTempDirs(const std::string& base, std::chrono::seconds minAge);

// A fresh temporary directory that is the current directory while the object lives; then
// the previous current directory comes back and the directory goes, with what is in it.
// For tests whose commands take names relative to where the viewer runs.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string before_;
};

// The names in directory dir, sorted: what a test expects a command to have left there.
std::vector<std::string> DirectoryEntries(const std::string& dir);

// Waits up to timeoutMs for every process of process group pgid to have ended (a zombie
// counts as ended); false when one still runs then. For tests of what a program leaves
// running: its children, and what they started in their group.
bool ProcessGroupEnded(pid_t pgid, int timeoutMs = 5000);

// Screen snapshots (lectern::Snapshot) compared whole. On a difference the message marks
// the rows that differ and prints the actual screen as a raw string literal, ready to
// paste over the expected one once a person has checked it is right.
::testing::AssertionResult SameScreen(const char* actualExpr, const char* expectedExpr, const std::string& actual,
                                      const std::string& expected);
#define EXPECT_SCREEN(actual, expected) EXPECT_PRED_FORMAT2(::lectern::testing::SameScreen, actual, expected)

// Golden files under tests/fixtures/golden/: bytes (a printer stream, a written file...)
// compared with the file name. Run the tests with LECTERN_UPDATE_GOLDEN=1 to write the
// actual bytes instead (then review the change in git diff before committing it).
::testing::AssertionResult MatchesGolden(const std::string& name, const std::string& bytes);

}  // namespace lectern::testing
