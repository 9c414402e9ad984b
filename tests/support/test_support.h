// Helpers shared by the test suites: temporary directories (from temp_directory.h),
// whole-screen comparisons that print what to paste, and golden files that regenerate
// on request.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_directory.h"

namespace lectern::testing {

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
