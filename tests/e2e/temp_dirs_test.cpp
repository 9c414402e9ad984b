// The temporary directories of the tests: what a killed test run left is removed by a
// later run, and nothing that a live run may still use.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/test_support.h"

namespace lectern::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The id of a process that has ended.
pid_t EndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(TempDirs, AreNamedAfterTheirProcess) {
  const TempDirectory scratch;
  const std::string& dir = scratch.Path();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::path(dir).filename().string().starts_with("lectern-test-" + std::to_string(getpid()) + "-"));
}

// A directory goes with its owner, whatever is in it; one made the current directory
// gives the previous one back first.
TEST(TempDirs, GoWithTheirOwnerAndGiveTheCurrentDirectoryBack) {
  const fs::path before = fs::current_path();
  for (const TempDirectory::Where where : {TempDirectory::Where::kAside, TempDirectory::Where::kCurrent}) {
    std::string dir;
    {
      const TempDirectory scratch(where);
      dir = scratch.Path();
      ASSERT_FALSE(dir.empty());
      EXPECT_EQ(fs::current_path(), where == TempDirectory::Where::kCurrent ? fs::path(dir) : before);
      fs::create_directories(dir + "/sub/deeper");
      scratch.Write("sub/deeper/file", "bytes");
      std::ifstream in(dir + "/sub/deeper/file");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes");
    }
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(fs::current_path(), before);
  }
}

TEST(TempDirs, LeftoversOfEndedProcessesAreSweptOnceOld) {
  const TempDirectory scratch;
  const std::string& base = scratch.Path();
  ASSERT_FALSE(base.empty());
  const std::string ended = std::to_string(EndedProcess());
  const std::string alive = std::to_string(getppid());
  const auto old = fs::file_time_type::clock::now() - 2h;
  struct Case {
    std::string name;
    bool aged;
    bool swept;
  } cases[] = {
      {"lectern-test-" + ended + "-killed", true, true},
      {"lectern-test-" + ended + "-recent", false, false},
      {"lectern-test-" + alive + "-running", true, false},
      {"lectern-test-" + std::to_string(getpid()) + "-mine", true, false},
      {"lectern-test-AbCdEf", true, false},  // no process in the name
      {"lectern-web-" + ended + "-other", true, false},
      {"notes", true, false},
  };
  for (const Case& c : cases) {
    fs::create_directory(base + "/" + c.name);
    std::ofstream(base + "/" + c.name + "/HELP.DOC") << "Help\r\n";
    if (c.aged) fs::last_write_time(base + "/" + c.name, old);
  }
  SweepLeftoverTempDirs(base, 1h);
  for (const Case& c : cases) EXPECT_EQ(!fs::exists(base + "/" + c.name), c.swept) << c.name;
}

}  // namespace
}  // namespace lectern::testing
