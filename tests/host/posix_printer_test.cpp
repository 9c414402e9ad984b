// The printer port over POSIX: where the setting sends the bytes, the ready test, and
// jobs that reach a file or a print command unchanged.
#include "host/posix/posix_printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_support.h"

namespace lectern {
namespace {

namespace fs = std::filesystem;
using Kind = PrinterDestination::Kind;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class PrinterPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    fs::create_directory(dir_ + "/bin");
    MakeProgram("lp");
  }
  void MakeProgram(const std::string& name) {
    const std::string path = dir_ + "/bin/" + name;
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    ::chmod(path.c_str(), 0755);
  }
  testing::TempDirectory temp_;
  const std::string dir_ = temp_.Path();
};

TEST_F(PrinterPorts, TheSettingChoosesTheDestination) {
  const std::string withLp = dir_ + "/bin";
  const std::string withoutLp = dir_;
  struct Case {
    const char* what;
    std::string setting;
    std::string searchPath;
    Kind kind;
    std::string path;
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

// The viewer's printer takes the setting as it starts and decides where a print goes as
// the print begins: the search for lp waits until then, and sees the path as it is then.
TEST_F(PrinterPorts, TheSettingIsDecidedAsEachPrintBegins) {
  const std::string searchPath = "/nowhere:" + dir_ + "/later";
  fs::create_directory(dir_ + "/later");
  PosixPrinter unset(PosixPrinter::Setting{""}, searchPath);
  EXPECT_FALSE(unset.Ready());
  EXPECT_FALSE(unset.OpenJob());
  // lp installed while the viewer runs.
  const std::string printed = dir_ + "/printed";
  std::ofstream(dir_ + "/later/lp") << "#!/bin/sh\ncat > '" << printed << "'\n";
  ::chmod((dir_ + "/later/lp").c_str(), 0755);
  EXPECT_TRUE(unset.Ready());
  ASSERT_TRUE(unset.OpenJob());
  unset.Write("page");
  EXPECT_TRUE(unset.CloseJob());
  EXPECT_EQ(Contents(printed), "page");
  // And taken away again.
  fs::remove(dir_ + "/later/lp");
  EXPECT_FALSE(unset.Ready());
  EXPECT_FALSE(unset.OpenJob());

  // A path or a command given in the setting is the same destination as FromSetting's.
  const std::string out = dir_ + "/out.prn";
  PosixPrinter toFile(PosixPrinter::Setting{out}, searchPath);
  ASSERT_TRUE(toFile.Ready());
  ASSERT_TRUE(toFile.OpenJob());
  toFile.Write("text\r\n");
  EXPECT_TRUE(toFile.CloseJob());
  EXPECT_EQ(Contents(out), "text\r\n");
  PosixPrinter toCommand(PosixPrinter::Setting{"|no-such-printer-command"}, searchPath);
  EXPECT_FALSE(toCommand.Ready());
  EXPECT_FALSE(toCommand.OpenJob());
}

TEST_F(PrinterPorts, JobsAreAppendedToAFileUnchanged) {
  const std::string out = dir_ + "/out.prn";
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes.push_back(static_cast<char>(c));
  bytes += std::string(10000, 'x');  // more than one piece
  PosixPrinter printer(PrinterDestination::FromSetting(out, ""), "");
  for (int job = 0; job < 2; ++job) {
    ASSERT_TRUE(printer.OpenJob());
    printer.Write(bytes);
    EXPECT_TRUE(printer.CloseJob());
  }
  EXPECT_EQ(Contents(out), bytes + bytes);
}

TEST_F(PrinterPorts, AJobIsPipedToTheCommandStartedWithoutAShell) {
  const std::string out = dir_ + "/piped.prn";
  const std::string bytes = std::string("\033E\x00\r\n\x0C;$(x)|", 13) + std::string(9000, 'y');
  PosixPrinter printer(PrinterDestination::FromSetting("|tee " + out, "/usr/bin:/bin"), "/usr/bin:/bin");
  ASSERT_TRUE(printer.Ready());
  ASSERT_TRUE(printer.OpenJob());
  printer.Write(bytes);
  EXPECT_TRUE(printer.CloseJob());  // waits for the command
  EXPECT_EQ(Contents(out), bytes);
}

TEST_F(PrinterPorts, ACommandThatStopsReadingDoesNotEndTheViewer) {
  PosixPrinter printer(PrinterDestination::FromSetting("|true", "/usr/bin:/bin"), "/usr/bin:/bin");
  ASSERT_TRUE(printer.OpenJob());
  for (int i = 0; i < 64; ++i) printer.Write(std::string(8192, 'z'));  // far more than a pipe holds
  EXPECT_FALSE(printer.CloseJob());                                    // what it never read it cannot have printed
}

// A command that ends well but leaves part of the job unread has not printed it: one
// that reads nothing, a filter that stops early. What it read all of is printed, also
// when that is nothing.
TEST_F(PrinterPorts, ACommandThatEndsWithoutReadingAllOfTheJobDidNotPrintIt) {
  const std::string searchPath = "/usr/bin:/bin";
  struct Case {
    const char* what;
    std::string setting;
    std::size_t bytes;
    bool gotThrough;
  } cases[] = {
      {"reads nothing, a short job", "|true", 100, false},
      {"reads nothing, an empty job", "|true", 0, true},
      {"stops after 100 bytes", "|head -c 100", 9000, false},
      {"takes the 100 bytes there are", "|head -c 100", 100, true},
      {"reads it all", "|tee " + dir_ + "/copy.prn", 9000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PosixPrinter printer(PrinterDestination::FromSetting(c.setting, searchPath), searchPath);
    ASSERT_TRUE(printer.OpenJob());
    printer.Write(std::string(c.bytes, 'r'));
    EXPECT_EQ(printer.CloseJob(), c.gotThrough);
  }
}

// What was written goes out at HandOn, not with the next piece: a page is at the printer
// while the viewer waits for the reader, in a file at once, through a command as soon as
// it has read it.
TEST_F(PrinterPorts, HandOnSendsWhatWasWrittenAtOnce) {
  const std::string searchPath = "/usr/bin:/bin";
  struct Case {
    const char* what;
    std::string setting;
    std::string out;
  } cases[] = {
      {"a file", dir_ + "/out.prn", dir_ + "/out.prn"},
      {"a command", "|tee " + dir_ + "/piped.prn", dir_ + "/piped.prn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PosixPrinter printer(PrinterDestination::FromSetting(c.setting, searchPath), searchPath);
    ASSERT_TRUE(printer.OpenJob());
    std::string sent;
    for (int page = 1; page <= 3; ++page) {
      const std::string bytes = "page " + std::to_string(page) + "\r\n\x0C";
      printer.Write(bytes);
      sent += bytes;
      printer.HandOn();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (Contents(c.out) != sent && std::chrono::steady_clock::now() < deadline) ::usleep(10000);
      EXPECT_EQ(Contents(c.out), sent) << "page " << page;
    }
    EXPECT_TRUE(printer.CloseJob());
    EXPECT_EQ(Contents(c.out), sent);
  }
}

// A job given up stops its command before the command reads an end of input, and with
// it whatever the command started: a pipeline into a spooler must not print the part it
// has as the whole job. The command is waited for.
TEST_F(PrinterPorts, AJobGivenUpStopsTheCommandAndWhatItStarted) {
  const std::string searchPath = "/usr/bin:/bin";
  const std::string setting = "|sh -c \"echo $$ >" + dir_ + "/pid; cat | sh -c 'cat >" + dir_ +
                              "/got.prn; echo whole >" + dir_ + "/finished.prn'\"";
  PosixPrinter printer(PrinterDestination::FromSetting(setting, searchPath), searchPath);
  ASSERT_TRUE(printer.OpenJob());
  printer.Write("the first page\r\n\x0C");
  printer.HandOn();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Contents(dir_ + "/got.prn") != "the first page\r\n\x0C" && std::chrono::steady_clock::now() < deadline)
    ::usleep(10000);
  ASSERT_EQ(Contents(dir_ + "/got.prn"), "the first page\r\n\x0C");
  const pid_t group = std::stoi(Contents(dir_ + "/pid"));
  printer.Cancel();
  EXPECT_FALSE(printer.CloseJob());
  EXPECT_TRUE(testing::ProcessGroupEnded(group));
  EXPECT_FALSE(fs::exists(dir_ + "/finished.prn"));
}

// The end of a job tells whether the print got through; a spooler that has no printer
// (lp without a destination) only says so by its exit status.
TEST_F(PrinterPorts, TheEndOfAJobTellsWhetherThePrintGotThrough) {
  const std::string searchPath = dir_ + "/bin:/usr/bin:/bin";
  const std::string script = dir_ + "/bin/refuse";
  std::ofstream(script) << "#!/bin/sh\ncat >'" << dir_ << "/refused.prn'\nexit 1\n";
  ::chmod(script.c_str(), 0755);
  const bool madeFull = ::mknod((dir_ + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  struct Case {
    const char* what;
    std::string setting;
    bool gotThrough;
  } cases[] = {
      {"a command that ends well", "|tee " + dir_ + "/copy.prn", true},
      {"a command that reads it all and fails", "|refuse", false},
      {"a command that fails at once", "|false", false},
      {"a command that dies by a signal", "|sh -c \"kill -TERM $$\"", false},
      {"a file", dir_ + "/out.prn", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PosixPrinter printer(PrinterDestination::FromSetting(c.setting, searchPath), searchPath);
    ASSERT_TRUE(printer.OpenJob());
    printer.Write(std::string(9000, 'p'));
    EXPECT_EQ(printer.CloseJob(), c.gotThrough);
    // The next job starts afresh.
    ASSERT_TRUE(printer.OpenJob());
    EXPECT_EQ(printer.CloseJob(), c.gotThrough);
  }
  if (!madeFull) GTEST_SKIP() << "cannot make a device node here";
  PosixPrinter full(PrinterDestination::FromSetting(dir_ + "/full", searchPath), searchPath);
  ASSERT_TRUE(full.OpenJob());
  full.Write(std::string(9000, 'p'));
  EXPECT_FALSE(full.CloseJob());
}

// A print command that neither reads nor ends holds nothing up: the bytes wait for it,
// it is seen running, and it can be given up: stopped, the job counts as not printed.
// One that ends is seen to end.
TEST_F(PrinterPorts, ACommandThatDoesNotEndIsSeenRunningAndCanBeStopped) {
  const auto start = std::chrono::steady_clock::now();
  PosixPrinter hanging(PrinterDestination::FromSetting("|sleep 30", "/usr/bin:/bin"), "/usr/bin:/bin");
  ASSERT_TRUE(hanging.OpenJob());
  for (int i = 0; i < 1024; ++i) hanging.Write(std::string(1024, 'p'));  // far more than a pipe holds
  hanging.EndInput();
  EXPECT_TRUE(hanging.Running());
  EXPECT_TRUE(hanging.Running());
  hanging.Cancel();
  EXPECT_FALSE(hanging.CloseJob());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  PosixPrinter ending(PrinterDestination::FromSetting("|tee " + dir_ + "/copy.prn", "/usr/bin:/bin"), "/usr/bin:/bin");
  ASSERT_TRUE(ending.OpenJob());
  ending.Write(std::string(200000, 'q'));  // taken as it reads
  ending.EndInput();
  for (int i = 0; i < 500 && ending.Running(); ++i) ::usleep(10000);
  EXPECT_FALSE(ending.Running());
  EXPECT_TRUE(ending.CloseJob());
  EXPECT_EQ(Contents(dir_ + "/copy.prn"), std::string(200000, 'q'));

  PosixPrinter file(PrinterDestination::FromSetting(dir_ + "/out.prn", ""), "");
  ASSERT_TRUE(file.OpenJob());
  file.EndInput();
  EXPECT_FALSE(file.Running());
  EXPECT_TRUE(file.CloseJob());
}

}  // namespace
}  // namespace lectern
