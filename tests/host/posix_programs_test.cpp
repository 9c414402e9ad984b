// Program execution and the swap directory on POSIX: the private directory and what it
// refuses, swap files created only new, and real children started without a shell.
#include "host/posix/posix_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/test_support.h"

namespace lectern {
namespace {

namespace fs = std::filesystem;

// Each test puts a PosixPrograms over a fresh temporary directory and checks it against the real
// file system: modes read with lstat, bytes read back, children that really run. Script writes the
// programs to start, and Private works out separately, from the effective user id, the path that
// SwapDirectory should return. The swap directory has to be obtained before a swap file is created
// in it, and a handle is rewound after writing so that the read starts at the first byte.
class ProgramExecTest : public ::testing::Test {
 protected:
  std::string Private() const { return base_ + "/lectern-" + std::to_string(geteuid()); }
  std::string Script(const std::string& name, const std::string& body, fs::perms perms = fs::perms::owner_all) {
    const std::string path = base_ + "/" + name;
    std::ofstream(path) << body;
    fs::permissions(path, perms);
    return path;
  }
  // Must stay declared before base_, whose initializer calls temp_.Path(): members are initialized
  // in the order of declaration.
  testing::TempDirectory temp_;
  const std::string base_ = temp_.Path();
};

TEST_F(ProgramExecTest, SwapDirectoryIsPrivateToTheUser) {
  PosixPrograms programs(base_);
  const std::string dir = programs.SwapDirectory();
  ASSERT_EQ(dir, Private());
  struct stat st;
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Opened up by someone: closed again.
  chmod(dir.c_str(), 0777);
  EXPECT_EQ(programs.SwapDirectory(), dir);
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProgramExecTest, SwapDirectoryRefusesALinkAFileAndAStranger) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
  };
  const Case cases[] = {
      {"a link to a directory",
       [this](const std::string& at) {
         fs::create_directory(base_ + "/target");
         fs::create_directory_symlink(base_ + "/target", at);
       }},
      {"a plain file", [](const std::string& at) { std::ofstream(at) << "x"; }},
      {"someone else's directory",
       [](const std::string& at) {
         fs::create_directory(at);
         // The group id -1 leaves the group as it is, so just the owner changes. The assertion
         // returns from this lambda only; the loop below goes on.
         ASSERT_EQ(chown(at.c_str(), geteuid() + 1, static_cast<gid_t>(-1)), 0) << "tests run as root";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "someone else's directory" && geteuid() != 0) continue;  // needs root to plant
    c.plant(Private());
    PosixPrograms programs(base_);
    EXPECT_EQ(programs.SwapDirectory(), "");
    // Every case plants at the same path, so the whole base is emptied and made again before the
    // next one.
    fs::remove_all(base_);
    fs::create_directory(base_);
  }
  PosixPrograms relative("not/absolute");
  EXPECT_EQ(relative.SwapDirectory(), "");
}

TEST_F(ProgramExecTest, SwapFilesAreCreatedOnlyNewAndPrivate) {
  PosixPrograms programs(base_);
  const std::string dir = programs.SwapDirectory();
  const std::string path = dir + "/lcswap1.$$$";
  int handle = -1;
  ASSERT_EQ(programs.CreateSwapFile(path, handle), 0);
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::uint8_t data[5] = {1, 2, 3, 4, 5};
  std::size_t count = 0;
  ASSERT_EQ(programs.Write(handle, data, 5, count), 0);
  EXPECT_EQ(count, 5u);
  ASSERT_EQ(programs.Commit(handle), 0);
  ASSERT_EQ(programs.Rewind(handle), 0);
  std::uint8_t back[8] = {};
  ASSERT_EQ(programs.Read(handle, back, 8, count), 0);
  EXPECT_EQ(count, 5u) << "a short read is reported, not an error";
  EXPECT_EQ(back[4], 5);
  ASSERT_EQ(programs.Close(handle), 0);

  int other = -1;
  EXPECT_EQ(programs.CreateSwapFile(path, other), dos::kFileExists) << "an existing file is never reused";
  fs::remove(path);
  // The link dangles: the victim does not exist. An open that followed the link would create it,
  // which the check after the attempt would show.
  fs::create_symlink(base_ + "/victim", path);
  EXPECT_NE(programs.CreateSwapFile(path, other), 0) << "nor a link";
  EXPECT_FALSE(fs::exists(base_ + "/victim"));

  EXPECT_EQ(programs.Erase(dir + "/none"), dos::kFileNotFound);
  EXPECT_FALSE(programs.FindFirst(dir + "/none").has_value());
  // The link's target is still missing here, so this passes only if the lookup examines the link
  // itself and does not follow it.
  EXPECT_TRUE(programs.FindFirst(path).has_value()) << "a link counts as found";
  EXPECT_GT(programs.FreeSpace(path), 0);
  EXPECT_EQ(programs.FreeSpace("/no/such/dir/file"), -1);
}

TEST_F(ProgramExecTest, RunsRealChildrenWithoutAShell) {
  const std::string out = base_ + "/out";
  // Each argument on its own line: shell characters arrive as they are.
  const std::string echo = Script("args.sh", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > " + out + "\n");
  const std::string killed = Script("killed.sh", "#!/bin/sh\nkill -KILL $$\n");
  const std::string failing = Script("fails.sh", "#!/bin/sh\nexit 7\n");
  const std::string noShebang = Script("plain", "echo hi\n");
  // Owner read without any execute bit: execution is refused for root as well, so the case holds
  // under any user.
  const std::string notExecutable = Script("readonly.sh", "#!/bin/sh\n", fs::perms::owner_read);
  fs::create_directory(base_ + "/dir");
  PosixPrograms programs(base_);

  // The quotes group two words and are then removed, which makes three arguments. The script puts
  // brackets around each, so a wrong split would show in the output.
  ASSERT_EQ(programs.Run(echo, "one \"two three\" ;$(x)"), 0);
  // The output is read without waiting, so Run must not return before the child has ended.
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "[one]\n[two three]\n[;$(x)]\n");

  struct Case {
    std::string path;
    int code;
  };
  const Case cases[] = {
      {killed, 0},   // ended by a signal: it ran
      {failing, 0},  // its own exit code is not looked at
      {base_ + "/missing", 2},
      {notExecutable, 5},
      {base_ + "/dir", 5},  // a directory of the program's name
      {noShebang, 11},      // no shell is asked to read it
      {"", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(programs.Run(c.path, ""), c.code) << c.path;
}

}  // namespace
}  // namespace lectern
