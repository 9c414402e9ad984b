// The printer port over POSIX: where the setting sends the bytes, the ready test, and
// jobs that reach a file or a print command unchanged.
#include "platform/printer_port.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_support.h"

namespace lectern {
namespace {

namespace fs = std::filesystem;
using Kind = PrinterDestination::Kind;

// Reads in binary mode so line ends and control bytes compare exactly. A file that can't be opened
// yields an empty string, so a missing output shows up as a failed comparison.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class PrinterPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir();
    ASSERT_FALSE(dir_.empty());
    fs::create_directory(dir_ + "/bin");
    MakeProgram("lp");
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  void MakeProgram(const std::string& name) {
    const std::string path = dir_ + "/bin/" + name;
    // The temporary stream closes at the end of this statement, so the script is complete before
    // its mode is changed.
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    ::chmod(path.c_str(), 0755);
  }
  std::string dir_;
};

TEST_F(PrinterPorts, TheSettingChoosesTheDestination) {
  const std::string withLp = dir_ + "/bin";
  // The directory itself has no lp in it, only bin below it does, so a search here finds none.
  const std::string withoutLp = dir_;
  struct Case {
    const char* what;
    std::string setting;
    std::string searchPath;
    Kind kind;
    std::string path;
    // Filled only for kCommand, one element per argument without the bar or quotes: the quoted row
    // gives print, two words and x. A bar with only blanks gives no argument, hence kNone.
    std::vector<std::string> argv;
  } cases[] = {
      {"unset, lp on the path", "", "/nowhere:" + withLp, Kind::kCommand, "", {"lp", "-o", "raw"}},
      {"unset, no lp", "", withoutLp, Kind::kNone, "", {}},
      {"a path", "/var/spool/out.prn", withLp, Kind::kPath, "/var/spool/out.prn", {}},
      {"a command", "|lpr -P office", withLp, Kind::kCommand, "", {"lpr", "-P", "office"}},
      {"quotes group an argument", "|print \"two words\" x", withLp, Kind::kCommand, "", {"print", "two words", "x"}},
      {"a bar and nothing else", "|  ", withLp, Kind::kNone, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PrinterDestination d = PrinterDestination::FromSetting(c.setting, c.searchPath);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.path, c.path);
    EXPECT_EQ(d.argv, c.argv);
  }
}

TEST_F(PrinterPorts, ReadyWhenTheDestinationCanBeOpenedOrTheCommandFound) {
  // This path exists but is a directory, so existence alone must not count as ready.
  fs::create_directory(dir_ + "/folder");
  const std::string searchPath = dir_ + "/bin";
  struct Case {
    const char* what;
    std::string setting;
    bool ready;
  } cases[] = {
      {"a new file in a directory", dir_ + "/out.prn", true},
      {"a file in a missing directory", dir_ + "/none/out.prn", false},
      {"a directory", dir_ + "/folder", false},
      {"a command on the path", "|lp -d queue", true},
      {"a command by its path", "|" + dir_ + "/bin/lp", true},
      {"a command that is not there", "|no-such-printer-command", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PosixPrinter printer(PrinterDestination::FromSetting(c.setting, searchPath), searchPath);
    EXPECT_EQ(printer.Ready(), c.ready);
  }
  PosixPrinter none(PrinterDestination{}, searchPath);
  EXPECT_FALSE(none.Ready());
  EXPECT_FALSE(none.OpenJob());
  EXPECT_FALSE(fs::exists(dir_ + "/out.prn"));  // the ready test creates nothing
}

TEST_F(PrinterPorts, JobsAreAppendedToAFileUnchanged) {
  const std::string out = dir_ + "/out.prn";
  std::string bytes;
  // Every byte value occurs once, so a translated line end or a cut at NUL or Ctrl-Z would show.
  // With the 10000 that follow, a job is 10256 bytes.
  for (int c = 0; c < 256; ++c) bytes.push_back(static_cast<char>(c));
  bytes += std::string(10000, 'x');  // more than one piece
  PosixPrinter printer(PrinterDestination::FromSetting(out, ""), "");
  // The second job reuses the same printer object; truncating at its open would leave one copy
  // instead of two.
  for (int job = 0; job < 2; ++job) {
    ASSERT_TRUE(printer.OpenJob());
    printer.Write(bytes);
    printer.CloseJob();
  }
  EXPECT_EQ(Contents(out), bytes + bytes);
}

TEST_F(PrinterPorts, AJobIsPipedToTheCommandStartedWithoutAShell) {
  const std::string out = dir_ + "/piped.prn";
  // The literal is split because E is a hex digit and would otherwise join the \x1B escape. The
  // explicit length keeps the embedded NUL; 13 counts the twelve characters and the literal's
  // terminating NUL.
  const std::string bytes = std::string("\x1B" "E\x00\r\n\x0C;$(x)|", 13) + std::string(9000, 'y');
  PosixPrinter printer(PrinterDestination::FromSetting("|tee " + out, "/usr/bin:/bin"), "/usr/bin:/bin");
  ASSERT_TRUE(printer.Ready());
  ASSERT_TRUE(printer.OpenJob());
  printer.Write(bytes);
  printer.CloseJob();  // waits for the command
  EXPECT_EQ(Contents(out), bytes);
}

TEST_F(PrinterPorts, ACommandThatStopsReadingDoesNotEndTheViewer) {
  // The command true exits without reading its input, so later writes meet a pipe with no reader,
  // where an unhandled SIGPIPE would end the process.
  PosixPrinter printer(PrinterDestination::FromSetting("|true", "/usr/bin:/bin"), "/usr/bin:/bin");
  ASSERT_TRUE(printer.OpenJob());
  for (int i = 0; i < 64; ++i) printer.Write(std::string(8192, 'z'));  // far more than a pipe holds
  printer.CloseJob();
  // Getting this far is the whole check; no write result is examined.
  SUCCEED();
}

}  // namespace
}  // namespace lectern
