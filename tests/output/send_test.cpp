// The send command on real files in a directory of the test's own: the text written,
// the questions and their remembered answers, and every way a send can fail or be
// cancelled, each compared byte for byte with what the file held before.
#include "output/send_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "bind/bind.h"
#include "output/output_test_support.h"
#include "pc/text_file.h"
#include "support/file_size_limit.h"
#include "support/key_lists.h"
#include "support/viewer_rig.h"

namespace lectern {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::Document;
using testing::FileSizeLimit;
using testing::NumberedLines;
using testing::ReadBytes;
using testing::Typed;
using testing::ViewerRig;
using testing::WriteBytes;
using testing::operator+;

const PcKey kEnterKey = Plain(plain::kEnter), kEscKey = Plain(plain::kEsc);

// T, the scope, the name typed (empty: the offered one) and Enter.
std::vector<PcKey> SendKeys(char scope, const std::string& name) {
  return Typed("t"s + scope + name) + std::vector<PcKey>{kEnterKey};
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class Sending : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  // Each key arrives when the viewer waits for one.
  static void Press(ViewerRig& rig, const std::vector<PcKey>& keys) {
    for (const PcKey key : keys) rig.terminal.PushKeyWhenWaited(key);
    rig.Press({});
  }
  std::vector<std::string> Entries() const { return testing::DirectoryEntries(dir_); }

  // Names are typed relative to here: the name field holds 37 characters.
  testing::TempDirectory scratch_{testing::TempDirectory::Where::kCurrent};
  const std::string dir_ = scratch_.Path();
};

// The status row begins with text (the rest of the row keeps what was there).
::testing::AssertionResult StatusShows(const ViewerRig& rig, const std::string& text) {
  const std::string row = rig.Text(25);
  if (row.compare(0, text.size(), text) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "status row: \"" << row << "\"";
}

TEST_F(Sending, TheTextIsWrittenAsPlainDosLines) {
  image::ImageSpec spec = Document({
      "Plain", "", "\006bold\x05 \x10italic\x11 \x03under\x04", "form\014feed", "page^break", "-C-screen only",
      "\0\xC4\x03"s,  // a drawn line: a character run
      "\tTab",
      "\x05\021closes nothing\x04 and this does",  // style-off codes in front of all text
  });
  spec.indent = 2;
  spec.pageBreakChar = '^';
  ViewerRig rig(spec);
  rig.Start();
  Press(rig, SendKeys('w', "out.txt"));
  EXPECT_EQ(ReadBytes("out.txt"),
            "\r\n\r\n" + CrLfLines({"  Plain", "  ", "  <bold> <italic> <under>", "  form feed", "  pagebreak",
                                    "  \xC4\xC4\xC4", "          Tab", "  closes nothing> and this does"}));
  EXPECT_EQ(rig.Text(25).substr(0, 6), " L:   ");
}

// A book bound with an indent: every line is written and printed with the indent once,
// whatever form lectern-bind gave it (a run of glyphs holds the indent in its run, since
// run lines take none on the screen), and a line kept literal by "{-}" starts with no
// stray ">" in a file.
TEST_F(Sending, EveryLineOfABoundBookTakesTheIndentOnce) {
  const bind::BindOutput bound = bind::BindSource(
      "@@indent 3\n"
      "plain text\n"
      "I \u2665 you\n"
      "{-}-C-literal\n"
      "{-}[X not a launch] {b}bold{/b}\n"
      "@@art\n"
      "\x1b[31mart\n"
      "@@end\n",
      {});
  ASSERT_TRUE(bound.errors.empty()) << bound.errors.front().message;
  ViewerRig rig(bound.spec);
  rig.Start();
  Press(rig, SendKeys('w', "out.txt"));
  EXPECT_EQ(ReadBytes("out.txt"), "\r\n\r\n" + CrLfLines({"   plain text", "   I   you", "   -C-literal",
                                                          "   [X not a launch] <bold>", "   art"}));
  // HP, page length 13 (one text line a page) for short pages, no pause, no line drawing.
  for (const PcKey key : Typed("phw13")) rig.terminal.PushKeyWhenWaited(key);
  Press(rig, {kEnterKey, kEnterKey, kEnterKey});
  ASSERT_EQ(rig.printer.jobs.size(), 1u);
  // The printer has the codes as they are: a bold-off in front changes nothing on paper.
  const std::string& printed = rig.printer.Bytes();
  for (const std::string text : {"   plain text", "   I   you", "   \x1B(s0B-C-literal",
                                 "   \x1B(s0B[X not a launch] \x1B(s5Bbold\x1B(s0B", "   art"})
    EXPECT_NE(printed.find("\r\n" + text + "\r\n"), std::string::npos) << text << " in " << testing::Readable(printed);
}

// Whatever a character becomes is then compared with the page-break mark: with "<" as
// the mark the bold markers vanish, with a blank a form feed does.
TEST_F(Sending, AConvertedCharacterEqualToThePageBreakMarkIsLeftOut) {
  for (const char mark : {'<', ' '}) {
    SCOPED_TRACE(mark);
    image::ImageSpec spec = Document({"a\006b\005c\014d"});
    spec.pageBreakChar = static_cast<std::uint8_t>(mark);
    ViewerRig rig(spec);
    rig.Start();
    fs::remove("out.txt");
    Press(rig, SendKeys('w', "out.txt"));
    EXPECT_EQ(ReadBytes("out.txt"), mark == '<' ? "\r\n\r\nab>c d\r\n" : "\r\n\r\na<b>cd\r\n");
  }
}

TEST_F(Sending, TheBannerNamesTheFileInCapitals) {
  ViewerRig rig(Document({"text"}));
  rig.Start();
  bool shown = false;
  rig.terminal.OnPresent([&](const TextMemory& memory) {
    shown = shown || (ScreenRowText(memory, 25).starts_with(" . . . sending text to OUT.TXT ") &&
                      memory.Attr(1, 25) == rig.viewer.scheme.PromptAttr);
  });
  Press(rig, SendKeys('w', "out.txt"));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(fs::exists("out.txt"));  // the name goes to the disk as typed
}

TEST_F(Sending, AppendAddsAfterTheTextOrInPlaceOfItsCtrlZ) {
  struct Case {
    const char* what;
    std::string before;
    std::string kept;
  } cases[] = {
      {"no Ctrl-Z", "old\r\n", "old\r\n"},
      {"a Ctrl-Z at the end", "old\r\n\x1A", "old\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("a.txt", c.before);
    ViewerRig rig(Document({"new"}));
    rig.Start();
    Press(rig, SendKeys('w', "a.txt") + Typed("a"));
    EXPECT_EQ(ReadBytes("a.txt"), c.kept + "\r\n\r\nnew\r\n");
  }
}

TEST_F(Sending, TheNameAndTheExistsAnswerAreOfferedNextTime) {
  WriteBytes("o.txt", "old");
  ViewerRig rig(Document({"new"}));
  rig.Start();
  Press(rig, SendKeys('w', "o.txt") + Typed("o"));
  EXPECT_EQ(ReadBytes("o.txt"), "\r\n\r\nnew\r\n");
  Press(rig, Typed("tw"));
  EXPECT_TRUE(StatusShows(rig, " Filename to send to: o.txt "));
  ViewerRig again(Document({"new"}));
  again.Start();
  Press(again, SendKeys('w', "o.txt") + Typed("o") + Typed("tw") + std::vector<PcKey>{kEnterKey});
  EXPECT_TRUE(StatusShows(again, " File already exists, <A>ppend or <O>verwrite ? (or Esc) O "));
  // Enter takes the offered answer.
  Press(again, {kEnterKey});
  EXPECT_EQ(ReadBytes("o.txt"), "\r\n\r\nnew\r\n");
}

// An overwrite writes the file the name stands for: its other names show the new text
// too, and it keeps its mode.
TEST_F(Sending, AnOverwriteWritesEveryNameOfTheFile) {
  WriteBytes("f.txt", "old");
  ASSERT_EQ(::chmod("f.txt", 0604), 0);
  ASSERT_EQ(::link("f.txt", "g.txt"), 0);
  ViewerRig rig(Document({"new"}));
  rig.Start();
  Press(rig, SendKeys('w', "g.txt") + Typed("o"));
  EXPECT_EQ(ReadBytes("f.txt"), "\r\n\r\nnew\r\n");
  EXPECT_TRUE(fs::equivalent("f.txt", "g.txt"));
  EXPECT_EQ(fs::status("f.txt").permissions(), fs::perms(0604));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"f.txt", "g.txt"}));
}

// The answer to "File already exists" is for every file that is there, also one the
// reader may write but not read (mode 0200, a user who is not root): it is not replaced
// unasked. Overwritten, it gets the text; an append, which must read its end first, is
// refused as an open that fails; Esc leaves it alone.
TEST_F(Sending, AFileThatCannotBeReadIsAskedAboutToo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  struct Case {
    const char* what;
    std::vector<PcKey> answer;
    std::string status;
    std::string after;
  } cases[] = {
      {"asked", {}, " File already exists, <A>ppend or <O>verwrite ? (or Esc) A ", "old text\r\n"},
      {"overwritten", Typed("o"), " L:", "\r\n\r\nnew\r\n"},
      {"appended to", Typed("a"), "  Cannot create secret.txt.  Press any key.  ", "old text\r\n"},
      {"Esc", {kEscKey}, " L:", "old text\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("secret.txt", "old text\r\n");
    ASSERT_EQ(::chown("secret.txt", 65534, 65534), 0);
    ASSERT_EQ(::chmod("secret.txt", 0200), 0);
    // The send runs in a child that has become user 65534, on its copy of the rig (made
    // here, so that this process cleans up after it); the status row comes back.
    ViewerRig rig(Document({"new"}));
    rig.Start();
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipeFds[0]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
      Press(rig, SendKeys('w', "secret.txt") + c.answer);
      const std::string row = rig.Text(25);
      ::_exit(::write(pipeFds[1], row.data(), row.size()) == static_cast<ssize_t>(row.size()) ? 0 : 98);
    }
    ::close(pipeFds[1]);
    std::string row;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
      row.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(row.substr(0, c.status.size()), c.status);
    EXPECT_EQ(ReadBytes("secret.txt"), c.after);
    EXPECT_EQ(Entries(), std::vector<std::string>{"secret.txt"});
  }
}

TEST_F(Sending, EscapeAtAQuestionWritesNothing) {
  WriteBytes("keep.txt", "keep");
  const std::vector<std::vector<PcKey>> scripts = {
      Typed("t") + std::vector<PcKey>{kEscKey},
      Typed("twnew.txt") + std::vector<PcKey>{kEscKey},
      SendKeys('w', "keep.txt") + std::vector<PcKey>{Extended(scan::kDown), Plain('x'), kEscKey},
  };
  for (const auto& keys : scripts) {
    ViewerRig rig(Document({"text"}));
    rig.Start();
    Press(rig, keys);
    EXPECT_EQ(rig.Text(25).substr(0, 6), " L:   ");
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(ReadBytes("keep.txt"), "keep");
}

// A send interrupted in the middle of its copy, by Esc or by the end of the program.
struct InterruptCase {
  const char* what;
  std::string before;   // empty: no file
  char choice;          // the answer to "File already exists"
  bool linked = false;  // f.txt has a second name, g.txt (it is overwritten in place)
};
const InterruptCase kInterruptCases[] = {
    {"a new file", "", 0},
    {"an overwrite", "old text\r\n", 'o'},
    {"an overwrite of a file with two names", "old text\r\n\x1A", 'o', true},
    {"an append", "old text\r\n", 'a'},
    {"an append after a Ctrl-Z", "old text\r\n\x1A\x1A", 'a'},
};

std::vector<std::string> NamesBefore(const InterruptCase& c) {
  if (c.before.empty()) return {};
  if (c.linked) return {"f.txt", "g.txt"};
  return {"f.txt"};
}

// f.txt as the case has it; the keys of a send of the whole manuscript to it, then
// interrupt typed ahead: the copy finds it waiting after its first line.
void StartCopyThenType(ViewerRig& rig, const InterruptCase& c, PcKey interrupt) {
  fs::remove("f.txt");
  fs::remove("g.txt");
  if (!c.before.empty()) WriteBytes("f.txt", c.before);
  if (c.linked) {
    ASSERT_EQ(::link("f.txt", "g.txt"), 0);
  }
  rig.Start();
  std::vector<PcKey> keys = SendKeys('w', "f.txt");
  if (c.choice != 0) keys.push_back(Plain(static_cast<std::uint8_t>(c.choice)));
  for (const PcKey key : keys) rig.terminal.PushKeyWhenWaited(key);
  rig.terminal.PushKey(interrupt);
}

// f.txt holds what it held before (or is not there), under each of its names, with
// nothing beside it in entries.
void ExpectAsBefore(const InterruptCase& c, const std::vector<std::string>& entries) {
  if (c.before.empty()) {
    EXPECT_FALSE(fs::exists("f.txt"));
  } else {
    EXPECT_EQ(ReadBytes("f.txt"), c.before);
  }
  if (c.linked) {
    EXPECT_EQ(ReadBytes("g.txt"), c.before);
    EXPECT_TRUE(fs::equivalent("f.txt", "g.txt"));
  }
  EXPECT_EQ(entries, NamesBefore(c));
}

// Esc typed during the copy: a new file is removed, an overwritten or appended one is
// left byte for byte as it was.
TEST_F(Sending, EscDuringTheCopyLeavesEveryFileAsItWas) {
  for (const InterruptCase& c : kInterruptCases) {
    SCOPED_TRACE(c.what);
    ViewerRig rig(Document(NumberedLines(3000)));  // more than the buffer holds
    StartCopyThenType(rig, c, kEscKey);
    rig.Press({});
    EXPECT_EQ(rig.terminal.KeysLeft(), 0u);
    ExpectAsBefore(c, Entries());
  }
}

// Ctrl-C ends the program in the middle of a copy: the file is settled as Esc settles
// it, and an overwrite leaves no temporary file beside the one it kept. What counts is
// the directory when the program ends: the real end unwinds nothing.
TEST_F(Sending, CtrlCDuringTheCopyLeavesEveryFileAsItWas) {
  for (const InterruptCase& c : kInterruptCases) {
    SCOPED_TRACE(c.what);
    {
      ViewerRig rig(Document(NumberedLines(3000)));
      StartCopyThenType(rig, c, Plain(plain::kCtrlC));
      std::vector<std::string> atEnd{"(the exit handlers did not run)"};
      std::string contentAtEnd;
      rig.process.Exits().Install([&] {
        atEnd = Entries();
        contentAtEnd = fs::exists("f.txt") ? ReadBytes("f.txt") : "";
      });
      EXPECT_EQ(rig.PressToExit({}), 255);
      EXPECT_EQ(atEnd, NamesBefore(c));
      EXPECT_EQ(contentAtEnd, c.before);
    }
    ExpectAsBefore(c, Entries());
  }
}

TEST_F(Sending, NamesThatCannotBeWrittenAreRefusedAndNothingChanges) {
  fs::create_directory("folder");
  WriteBytes("locked.txt", "locked");
  ASSERT_EQ(::chmod("locked.txt", 0444), 0);
  struct Case {
    const char* what;
    std::vector<PcKey> keys;
    std::string message;
  } cases[] = {
      {"an empty name", Typed("tw") + std::vector<PcKey>{kEnterKey}, "  Cannot create .  Press any key.  "},
      {"a missing directory", SendKeys('w', "nodir/x.txt"), "  Cannot create nodir/x.txt.  Press any key.  "},
      {"a directory", SendKeys('w', "folder"), "  Cannot create folder.  Press any key.  "},
      {"a read-only file, overwritten", SendKeys('w', "locked.txt") + Typed("o"),
       "  Cannot create locked.txt.  Press any key.  "},
      {"a read-only file, appended to", SendKeys('w', "locked.txt") + Typed("a"),
       "  Cannot create locked.txt.  Press any key.  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerRig rig(Document({"text"}));
    rig.Start();
    Press(rig, c.keys);
    EXPECT_TRUE(StatusShows(rig, c.message));
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"folder", "locked.txt"}));
  EXPECT_EQ(ReadBytes("locked.txt"), "locked");
  EXPECT_TRUE(fs::is_empty("folder"));
}

// A device that takes no bytes: the failure shows when the buffer is written, during
// the copy for a long text and only when the file is closed for a short one.
TEST_F(Sending, AWriteErrorOnAFullDeviceIsReported) {
  if (::mknod("full", S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "cannot make a device node here";
  for (const int lines : {1, 3000}) {
    SCOPED_TRACE(lines);
    ViewerRig rig(Document(NumberedLines(lines)));
    rig.Start();
    Press(rig, SendKeys('w', "full") + Typed("o"));
    EXPECT_TRUE(StatusShows(rig, "  File write error.  Press any key.  "));
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"full"});
}

TEST_F(Sending, AWriteErrorKeepsWhatTheFileHeldBefore) {
  struct Case {
    const char* what;
    std::string before;  // empty: no file
    char choice;
  } cases[] = {
      {"an overwrite", "old text\r\n", 'o'},
      {"an append", "old text\r\n", 'a'},
      {"an append after a Ctrl-Z", "old text\r\n\x1A", 'a'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("f.txt", c.before);
    ViewerRig rig(Document(NumberedLines(3000)));
    rig.Start();
    {
      FileSizeLimit limit(4096);
      Press(rig, SendKeys('w', "f.txt") + Typed(std::string(1, c.choice)));
    }
    EXPECT_TRUE(StatusShows(rig, "  File write error.  Press any key.  "));
    EXPECT_EQ(ReadBytes("f.txt"), c.before);
    EXPECT_EQ(Entries(), std::vector<std::string>{"f.txt"});
  }
  // A new file keeps what was written before the failure.
  ViewerRig rig(Document(NumberedLines(3000)));
  rig.Start();
  {
    FileSizeLimit limit(4096);
    Press(rig, SendKeys('w', "new.txt"));
  }
  EXPECT_TRUE(StatusShows(rig, "  File write error.  Press any key.  "));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"f.txt", "new.txt"}));
  const std::string written = ReadBytes("new.txt");
  EXPECT_EQ(written.size(), 4096u);
  EXPECT_EQ(written.substr(0, 20), "\r\n\r\nLine 1\r\nLine 2\r\n");
}

TEST_F(Sending, WithPrintingOnlyTDoesNothing) {
  image::ImageSpec spec = Document({"text"});
  spec.outputPermission = 1;
  ViewerRig rig(spec);
  rig.Start();
  Press(rig, SendKeys('w', "out.txt"));
  EXPECT_TRUE(Entries().empty());
}

// A host that keeps the reader's files its own way (the web page, which offers each as a
// download) has its say through the viewer's services: the typed name leads where the
// host says, and the host hears of the file once it is complete.
TEST_F(Sending, TheHostsFileHooksLeadTheNameAndHearOfTheFile) {
  fs::create_directory("kept");
  std::vector<std::pair<std::string, std::string>> heard;  // path, bytes at that moment
  const FileHooks hooks{.nameLeadsTo = [](std::string_view name) { return "kept/" + LastNamePart(name); },
                        .written = [&heard](const std::string& path) { heard.emplace_back(path, ReadBytes(path)); }};
  ViewerRig rig(Document({"one"}));
  rig.viewer.services.files = &hooks;
  rig.Start();
  Press(rig, SendKeys('w', "/lectern/out.txt"));
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(fs::equivalent(heard[0].first, dir_ + "/kept/out.txt")) << heard[0].first;
  EXPECT_EQ(heard[0].second, "\r\n\r\none\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace lectern
