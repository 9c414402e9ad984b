// Text files on real files in a directory of the test's own: creating, appending with
// the Ctrl-Z rule, the caller's buffer, line reading, erasing, the I/O result after
// every operation, and what an abandoned or failed write leaves on the disk.
#include "pc/text_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "support/file_size_limit.h"
#include "support/test_support.h"

namespace lectern {
namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;

class TextFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) { std::ofstream(Path(name), std::ios::binary) << bytes; }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::string Get(const std::string& name) const { return Contents(Path(name)); }
  std::vector<std::string> Entries() const { return testing::DirectoryEntries(dir_); }

  testing::TempDirectory temp_;
  const std::string dir_ = temp_.Path();
};

TEST_F(TextFiles, RewriteWritesCharactersAndDosLineEnds) {
  TextFile file;
  file.Assign(Path("out.txt"));
  file.Rewrite();
  ASSERT_EQ(file.IOResult(), dos::kOk);
  file.Write("one");
  file.WriteLn();
  file.Write(static_cast<std::uint8_t>(0xC4));
  file.WriteLn();
  file.Close();
  EXPECT_EQ(file.IOResult(), dos::kOk);
  EXPECT_EQ(Get("out.txt"), "one\r\n\xC4\r\n");
}

TEST_F(TextFiles, ACallersBufferHoldsBytesUntilItIsFullOrTheFileCloses) {
  TextFile file;
  file.Assign(Path("out.txt"));
  file.Rewrite();
  std::array<std::uint8_t, 4> buffer{};
  file.SetTextBuf(buffer.data(), buffer.size());
  file.Write("abc");
  EXPECT_EQ(Get("out.txt"), "");
  file.Write('d');
  EXPECT_EQ(Get("out.txt"), "abcd");
  file.Write('e');
  file.Close();
  EXPECT_EQ(file.IOResult(), dos::kOk);
  EXPECT_EQ(Get("out.txt"), "abcde");
}

// Appending continues after the last byte, or in place of a Ctrl-Z in the last 128
// bytes; a Ctrl-Z further back is text.
TEST_F(TextFiles, AppendFollowsTheCtrlZRule) {
  const std::string farBack = "x\x1A" + std::string(200, 'y');
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"no Ctrl-Z", "old\r\n", "old\r\nnew"},
      {"Ctrl-Z at the end", "old\r\n\x1A", "old\r\nnew"},
      {"Ctrl-Z and bytes after it", "old\r\n\x1Ajunk\x1A", "old\r\nnew"},
      {"Ctrl-Z further back than 128 bytes", farBack, farBack + "new"},
      {"empty file", "", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("a.txt", c.before);
    TextFile file;
    file.Assign(Path("a.txt"));
    file.Append();
    ASSERT_EQ(file.IOResult(), dos::kOk);
    file.Write("new");
    file.Close();
    EXPECT_EQ(file.IOResult(), dos::kOk);
    EXPECT_EQ(Get("a.txt"), c.after);
  }
}

TEST_F(TextFiles, AbandonedAppendGivesTheFileBackByteForByte) {
  for (const std::string& before : {std::string("old\r\n"), std::string("old\r\n\x1Atail")}) {
    Put("a.txt", before);
    TextFile file;
    file.Assign(Path("a.txt"));
    file.Append();
    std::array<std::uint8_t, 8> buffer{};
    file.SetTextBuf(buffer.data(), buffer.size());
    file.Write("a good many new bytes, more than the buffer holds");
    file.Abandon();
    EXPECT_EQ(file.IOResult(), dos::kOk);
    EXPECT_EQ(Get("a.txt"), before);
  }
}

TEST_F(TextFiles, ReplacingRewriteKeepsTheOldFileUntilClosed) {
  Put("r.txt", "old text");
  ASSERT_EQ(::chmod(Path("r.txt").c_str(), 0640), 0);
  TextFile file;
  file.Assign(Path("r.txt"));
  file.Rewrite(Replace::kWhenClosed);
  ASSERT_EQ(file.IOResult(), dos::kOk);
  file.Write("new text");
  EXPECT_EQ(Get("r.txt"), "old text");
  file.Close();
  EXPECT_EQ(file.IOResult(), dos::kOk);
  EXPECT_EQ(Get("r.txt"), "new text");
  struct stat st {};
  ASSERT_EQ(::stat(Path("r.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"r.txt"});
}

TEST_F(TextFiles, AbandonedRewriteLeavesNoTraceOfItself) {
  Put("r.txt", "old text");
  {
    TextFile file;
    file.Assign(Path("r.txt"));
    file.Rewrite(Replace::kWhenClosed);
    file.Write("new");
    file.Abandon();
  }
  EXPECT_EQ(Get("r.txt"), "old text");
  {
    TextFile file;
    file.Assign(Path("fresh.txt"));
    file.Rewrite(Replace::kWhenClosed);
    ASSERT_EQ(file.IOResult(), dos::kOk);
    file.Write("new");
    file.Abandon();
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"r.txt"});
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// How an overwrite ends.
enum class Ending { kClosed, kAbandoned, kWriteError, kErrorAtClose };

// Overwrites path with a replacing Rewrite that ends as told; the I/O result of the last
// operation that failed, or 0.
int Overwrite(const std::string& path, Ending ending) {
  TextFile file;
  file.Assign(path);
  file.Rewrite(Replace::kWhenClosed);
  if (const int result = file.IOResult(); result != dos::kOk) return result;
  std::vector<std::uint8_t> buffer(ending == Ending::kErrorAtClose ? 16384 : 1024);
  file.SetTextBuf(buffer.data(), buffer.size());
  int failure = dos::kOk;
  {
    std::optional<FileSizeLimit> limit;
    if (ending == Ending::kWriteError || ending == Ending::kErrorAtClose) limit.emplace(4096);
    file.Write(std::string(ending == Ending::kClosed || ending == Ending::kAbandoned ? 100 : 10000, 'n'));
    failure = file.IOResult();
    if (ending == Ending::kErrorAtClose) {
      file.Close();  // the buffer goes out here, and fails
      return file.IOResult();
    }
  }
  if (ending == Ending::kClosed) {
    file.Close();
    return file.IOResult();
  }
  file.Abandon();  // as the send command does after Esc or a write error
  const int result = file.IOResult();
  return failure != dos::kOk ? failure : result;
}

// An overwrite leaves the file as it was until it is complete, by one of two ways. A file
// with one name is replaced by a new file beside it (the old one untouched until then); a
// file with more names is written in place, so that every name shows the new text, with
// its old bytes kept aside and put back after Esc or a failure.
TEST_F(TextFiles, AnOverwriteKeepsTheOldTextUntilCompleteAndEveryNameOfTheFile) {
  const std::string before = std::string("old text\r\n\x1A") + std::string(3000, 'o');
  struct Case {
    const char* what;
    bool linked;
    Ending ending;
    int result;
  } cases[] = {
      {"one name, closed", false, Ending::kClosed, dos::kOk},
      {"one name, abandoned", false, Ending::kAbandoned, dos::kOk},
      {"one name, a write error", false, Ending::kWriteError, dos::kDiskFull},
      {"one name, an error at the close", false, Ending::kErrorAtClose, dos::kDiskFull},
      {"two names, closed", true, Ending::kClosed, dos::kOk},
      {"two names, abandoned", true, Ending::kAbandoned, dos::kOk},
      {"two names, a write error", true, Ending::kWriteError, dos::kDiskFull},
      {"two names, an error at the close", true, Ending::kErrorAtClose, dos::kDiskFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("f.txt"));
    fs::remove(Path("other.txt"));
    Put("f.txt", before);
    ASSERT_EQ(::chmod(Path("f.txt").c_str(), 0640), 0);
    if (c.linked) {
      ASSERT_EQ(::link(Path("f.txt").c_str(), Path("other.txt").c_str()), 0);
    }
    const ino_t inode = InodeOf(Path("f.txt"));

    EXPECT_EQ(Overwrite(Path("f.txt"), c.ending), c.result);
    const bool written = c.ending == Ending::kClosed;
    EXPECT_EQ(Get("f.txt"), written ? std::string(100, 'n') : before);
    // A file with more names stays that file; one with one name is a new file only
    // once the new text is complete.
    EXPECT_EQ(InodeOf(Path("f.txt")) == inode, c.linked || !written);
    if (c.linked) {
      EXPECT_EQ(Get("other.txt"), Get("f.txt"));
    }
    struct stat st {};
    ASSERT_EQ(::stat(Path("f.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    const std::vector<std::string> names =
        c.linked ? std::vector<std::string>{"f.txt", "other.txt"} : std::vector<std::string>{"f.txt"};
    EXPECT_EQ(Entries(), names);
  }
  // Under a file-size limit below its size the old text could not be put back after a
  // failure: such a file (f.txt has two names here) is not written in place at all.
  FileSizeLimit limit(1024);
  TextFile file;
  file.Assign(Path("f.txt"));
  file.Rewrite(Replace::kWhenClosed);
  EXPECT_EQ(file.IOResult(), dos::kDiskFull);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(Get("f.txt"), before);
}

// Runs body in a child process that has become user 65534; its exit code, 99 when the
// child could not become that user.
int AsAnotherUser(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Another user may write a shared file (root's, mode 666) but not give a new file root's
// name on it: the overwrite writes it in place, and it stays root's, in a directory that
// would take the new file and in one that would not. What Esc leaves is what it held.
// A write-only file that would have to be written in place cannot have its text kept
// aside: it is refused, untouched.
TEST_F(TextFiles, AnotherUsersOverwriteKeepsTheFilesOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  struct Case {
    const char* what;
    mode_t directoryMode;
    mode_t fileMode;
    Ending ending;
    int result;
    bool written;
  } cases[] = {
      {"closed", 0777, 0666, Ending::kClosed, dos::kOk, true},
      {"abandoned", 0777, 0666, Ending::kAbandoned, dos::kOk, false},
      {"a write error", 0777, 0666, Ending::kWriteError, dos::kDiskFull, false},
      {"closed, in a directory that takes no new file", 0755, 0666, Ending::kClosed, dos::kOk, true},
      {"write-only", 0777, 0622, Ending::kClosed, dos::kAccessDenied, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chmod(dir_.c_str(), c.directoryMode), 0);
    Put("shared.txt", "the shared text\r\n");
    ASSERT_EQ(::chown(Path("shared.txt").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(Path("shared.txt").c_str(), c.fileMode), 0);
    const ino_t inode = InodeOf(Path("shared.txt"));
    const std::string path = Path("shared.txt");
    EXPECT_EQ(AsAnotherUser([&] { return Overwrite(path, c.ending); }), c.result);
    EXPECT_EQ(Get("shared.txt"), c.written ? std::string(100, 'n') : "the shared text\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, c.fileMode);
    EXPECT_EQ(Entries(), std::vector<std::string>{"shared.txt"});
    fs::remove(path);
  }
}

TEST_F(TextFiles, ASymbolicLinkIsFollowedAndItsTargetReplaced) {
  Put("target.txt", "old");
  fs::create_symlink("target.txt", Path("link.txt"));
  TextFile file;
  file.Assign(Path("link.txt"));
  file.Rewrite(Replace::kWhenClosed);
  file.Write("new");
  file.Close();
  EXPECT_EQ(file.IOResult(), dos::kOk);
  EXPECT_TRUE(fs::is_symlink(Path("link.txt")));
  EXPECT_EQ(Get("target.txt"), "new");
}

TEST_F(TextFiles, AFifoIsWrittenStraightThrough) {
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  // Without a reader the open is refused at once instead of waiting.
  TextFile lonely;
  lonely.Assign(Path("pipe"));
  lonely.Rewrite(Replace::kWhenClosed);
  EXPECT_NE(lonely.IOResult(), dos::kOk);

  const int reader = ::open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  TextFile file;
  file.Assign(Path("pipe"));
  file.Rewrite(Replace::kWhenClosed);
  ASSERT_EQ(file.IOResult(), dos::kOk);
  file.Write("through");
  file.Close();
  EXPECT_EQ(file.IOResult(), dos::kOk);
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  ::close(reader);
  EXPECT_EQ(std::string(got), "through");
  EXPECT_EQ(Entries(), std::vector<std::string>{"pipe"});
}

// A full device takes the open and refuses the bytes; the result says so when the
// buffer is written, also when that happens only at the close.
TEST_F(TextFiles, AFullDeviceReportsTheWriteFailure) {
  if (::mknod(Path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make a device node here";
  TextFile file;
  file.Assign(Path("full"));
  file.Rewrite(Replace::kWhenClosed);
  ASSERT_EQ(file.IOResult(), dos::kOk);
  std::array<std::uint8_t, 16> buffer{};
  file.SetTextBuf(buffer.data(), buffer.size());
  file.Write("short");
  EXPECT_EQ(file.IOResult(), dos::kOk);
  file.Close();
  EXPECT_EQ(file.IOResult(), dos::kDiskFull);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(TextFiles, OpensThatCannotWorkReportAndChangeNothing) {
  fs::create_directory(Path("folder"));
  Put("readonly.txt", "keep");
  ASSERT_EQ(::chmod(Path("readonly.txt").c_str(), 0444), 0);
  enum class Op { kReset, kRewrite, kReplace, kAppend };
  struct Case {
    const char* what;
    std::string name;
    Op op;
    int result;
  } cases[] = {
      {"empty name, reading", "", Op::kReset, dos::kFileNotFound},
      {"empty name, creating", "", Op::kRewrite, dos::kFileNotFound},
      {"empty name, appending", "", Op::kAppend, dos::kFileNotFound},
      {"missing file, reading", Path("none.txt"), Op::kReset, dos::kFileNotFound},
      {"missing file, appending", Path("none.txt"), Op::kAppend, dos::kFileNotFound},
      {"missing directory", Path("nodir/x.txt"), Op::kReplace, dos::kFileNotFound},
      {"directory, reading", Path("folder"), Op::kReset, dos::kAccessDenied},
      {"directory, creating", Path("folder"), Op::kReplace, dos::kAccessDenied},
      {"directory, appending", Path("folder"), Op::kAppend, dos::kAccessDenied},
      {"read-only file, creating", Path("readonly.txt"), Op::kRewrite, dos::kAccessDenied},
      {"read-only file, replacing", Path("readonly.txt"), Op::kReplace, dos::kAccessDenied},
      {"read-only file, appending", Path("readonly.txt"), Op::kAppend, dos::kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextFile file;
    file.Assign(c.name);
    switch (c.op) {
      case Op::kReset: file.Reset(); break;
      case Op::kRewrite: file.Rewrite(); break;
      case Op::kReplace: file.Rewrite(Replace::kWhenClosed); break;
      case Op::kAppend: file.Append(); break;
    }
    EXPECT_EQ(file.IOResult(), c.result);
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(Get("readonly.txt"), "keep");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"folder", "readonly.txt"}));
}

TEST_F(TextFiles, ReadLnReadsLinesToTheEndOrACtrlZ) {
  Put("in.txt", "first\r\nsecond\nthird\r\n" + std::string(300, 'x') + "\r\nlast\x1Ahidden");
  TextFile file;
  file.Assign(Path("in.txt"));
  file.Reset();
  ASSERT_EQ(file.IOResult(), dos::kOk);
  std::vector<std::string> lines;
  while (!file.Eof()) {
    ShortString line;
    file.ReadLn(line);
    lines.push_back(line.str());
  }
  EXPECT_EQ(file.IOResult(), dos::kOk);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third", std::string(255, 'x'), "last"}));
  file.Close();
  EXPECT_EQ(file.IOResult(), dos::kOk);
}

TEST_F(TextFiles, AFailureHoldsUntilTheResultIsTaken) {
  TextFile file;
  file.Assign(Path("later.txt"));
  file.Write('x');  // not open
  file.Rewrite();   // ignored: the failure is not taken yet
  EXPECT_EQ(file.IOResult(), dos::kFileNotOpen);
  EXPECT_EQ(file.IOResult(), dos::kOk);
  EXPECT_FALSE(fs::exists(Path("later.txt")));
  file.Rewrite();
  EXPECT_EQ(file.IOResult(), dos::kOk);
  file.Close();
  EXPECT_EQ(file.IOResult(), dos::kOk);
  file.Close();
  EXPECT_EQ(file.IOResult(), dos::kFileNotOpen);
}

TEST_F(TextFiles, EraseDeletesTheNamedFile) {
  Put("gone.txt", "x");
  TextFile file;
  file.Assign(Path("gone.txt"));
  file.Erase();
  EXPECT_EQ(file.IOResult(), dos::kOk);
  EXPECT_FALSE(fs::exists(Path("gone.txt")));
  file.Erase();
  EXPECT_EQ(file.IOResult(), dos::kFileNotFound);
}

// What a page with one directory for the reader's files makes of a typed path.
TEST(TextFileNames, LastNamePart) {
  const std::pair<const char*, const char*> cases[] = {{"notes.txt", "notes.txt"},
                                                       {"/lectern/HELP.DOC", "HELP.DOC"},
                                                       {"../../lectern/book", "book"},
                                                       {"C:\\DOS\\OUT.TXT", "OUT.TXT"},
                                                       {"A:LIST", "LIST"},
                                                       {"dir/", ""},
                                                       {"..", ".."},
                                                       {"", ""}};
  for (const auto& [typed, name] : cases) EXPECT_EQ(LastNamePart(typed), name) << typed;
}

// The name hook decides where a name leads, for every open after Assign.
TEST_F(TextFiles, NameHookDecidesWhereANameLeads) {
  const std::string dir = dir_;
  const FileHooks hooks{.nameLeadsTo = [dir](std::string_view name) { return dir + "/" + LastNamePart(name); }};
  TextFile file(&hooks);
  file.Assign("/lectern/HELP.DOC");
  EXPECT_EQ(file.Name(), Path("HELP.DOC"));
  file.Rewrite();
  file.Write("sent");
  file.Close();
  ASSERT_EQ(file.IOResult(), dos::kOk);
  EXPECT_EQ(Get("HELP.DOC"), "sent");
}

// The hook the web page hangs its downloads on: told of each file completed on the disk,
// with its bytes already in place, and of nothing else.
TEST_F(TextFiles, WrittenHookHearsOfEachCompletedFile) {
  std::vector<std::pair<std::string, std::string>> heard;  // path, bytes at that moment
  const FileHooks hooks{.written = [&heard](const std::string& path) { heard.emplace_back(path, Contents(path)); }};

  const auto write = [](TextFile& file, const char* text) {
    file.Write(text);
    file.WriteLn();
  };
  TextFile file(&hooks);
  file.Assign(Path("new.txt"));
  file.Rewrite();
  write(file, "fresh");
  file.Close();

  Put("old.txt", "old\r\n");
  file.Assign(Path("old.txt"));
  file.Rewrite(Replace::kWhenClosed);
  write(file, "replaced");
  file.Close();

  file.Assign(Path("new.txt"));
  file.Append();
  write(file, "more");
  file.Close();

  file.Assign(Path("gone.txt"));
  file.Rewrite();
  write(file, "abandoned");
  file.Abandon();

  file.Assign(Path("new.txt"));
  file.Reset();
  file.Close();
  (void)file.IOResult();

  const std::vector<std::pair<std::string, std::string>> expected = {
      {Path("new.txt"), "fresh\r\n"},
      {Path("old.txt"), "replaced\r\n"},
      {Path("new.txt"), "fresh\r\nmore\r\n"},
  };
  EXPECT_EQ(heard, expected);
}

}  // namespace
}  // namespace lectern
