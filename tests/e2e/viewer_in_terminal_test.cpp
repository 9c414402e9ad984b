// The real viewer in a pseudo-terminal: what the reader sees, the keys a terminal
// sends, and the terminal handed back in every way the program can end.
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "e2e/pty_session.h"
#include "store/image.h"
#include "support/test_support.h"
#include "text/base64.h"

namespace lectern::testing {
namespace {

const std::string kBare = std::string(LECTERN_BIN_DIR) + "/lectern-bare";
const std::string kBundled = std::string(LECTERN_BIN_DIR) + "/lectern";

// The fixture's text rows of a screen of the given height whose top line is top.
std::vector<std::string> Page(int top, int rows = 25) {
  std::vector<std::string> texts;
  for (int line = top; line < top + rows - 2; ++line)
    texts.push_back("Line " + std::to_string(line) + " of the fixture.");
  return texts;
}

// The page is shown and the status line under it is drawn: the screen is complete.
bool ShowsPage(PtySession& session, int top, int rows = 25) {
  return session.WaitFor([&] {
    if (session.RowText(rows).find("<Q>uit") == std::string::npos) return false;
    const std::vector<std::string> texts = Page(top, rows);
    for (std::size_t i = 0; i < texts.size(); ++i)
      if (Trimmed(session.RowText(2 + static_cast<int>(i))) != texts[i]) return false;
    return true;
  });
}

class ViewerInTerminal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDirectory;
    fixture_ = new std::string(MakeFixture(dir_->Path(), "lectern-fixture", {}, *error_));
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete fixture_;
  }
  void SetUp() override { ASSERT_FALSE(fixture_->empty()) << *error_; }

  // The fixture viewer, run until its first page is up.
  std::unique_ptr<PtySession> StartFixture(const PtyOptions& options = {}, std::vector<std::string> args = {}) {
    auto session = std::make_unique<PtySession>(*fixture_, args, options);
    EXPECT_TRUE(session->Started());
    EXPECT_TRUE(ShowsPage(*session, 1, options.rows)) << session->ScreenText();
    return session;
  }

  static TempDirectory* dir_;
  static std::string* fixture_;
  static std::string* error_;
};

TempDirectory* ViewerInTerminal::dir_ = nullptr;
std::string* ViewerInTerminal::fixture_ = nullptr;
std::string* ViewerInTerminal::error_ = new std::string;

TEST_F(ViewerInTerminal, FirstScreenShowsTitleBarPageAndStatusLine) {
  auto session = StartFixture();  // the page, lines 1 to 23, over the status line
  EXPECT_EQ(session->RowText(1).rfind("Fixture Manual", 0), 0u) << session->ScreenText();
  EXPECT_TRUE(session->AltScreen());
  // Bars and text differ in colour, and the text is not in the terminal's default
  // colours: the PC's colours are sent explicitly.
  EXPECT_NE(session->Colours(1, 1), session->Colours(2, 1));
  EXPECT_NE(session->Colours(2, 1).background, -1);
}

// Schemes 3 and 6 draw the bars black on dark grey: a terminal of eight colours has no
// dark grey, and the bars must still show their text.
TEST_F(ViewerInTerminal, BarsShowTheirTextOnEightColours) {
  for (const char* scheme : {"3", "6"}) {
    auto session = StartFixture({.term = "xterm"}, {scheme});
    EXPECT_EQ(session->RowText(1).rfind("Fixture Manual", 0), 0u) << "scheme " << scheme << "\n"
                                                                  << session->ScreenText();
    for (const int row : {1, 25}) {
      const CellColours bar = session->Colours(row, 2);
      EXPECT_NE(bar.foreground, bar.background) << "scheme " << scheme << ", row " << row;
      EXPECT_NE(bar.background, session->Colours(2, 1).background) << "scheme " << scheme << ": bar as the text";
    }
  }
}

TEST_F(ViewerInTerminal, PageAndLineKeysMoveTheText) {
  auto session = StartFixture();
  session->Send("\x1b[6~");  // PgDn
  EXPECT_TRUE(ShowsPage(*session, 23)) << session->ScreenText();
  // One line down is a scroll of the text rows: every row must still be right.
  session->Send("\x1b[B");
  EXPECT_TRUE(ShowsPage(*session, 24)) << session->ScreenText();
  EXPECT_EQ(session->RowText(1).rfind("Fixture Manual", 0), 0u);
  session->Send("\x1bOA");  // Up, as xterm sends it in keypad mode
  EXPECT_TRUE(ShowsPage(*session, 23)) << session->ScreenText();
}

TEST_F(ViewerInTerminal, AltCChangesTheTextColours) {
  auto session = StartFixture();
  const CellColours before = session->Colours(2, 1);
  session->Send("\033c");
  EXPECT_TRUE(session->WaitFor([&] { return session->Colours(2, 1) != before; }, 3000)) << "colours stayed";
  // The letter was not taken as a key of its own, nor the Esc as the quit question.
  session->WaitQuiet(100, 1000);
  EXPECT_EQ(Trimmed(session->RowText(2)), "Line 1 of the fixture.");
  EXPECT_EQ(session->RowText(25).find("Quit?"), std::string::npos) << session->RowText(25);
}

// xterm's modes that the viewer sets are saved first (XTSAVE) and, once it is done,
// restored (XTRESTORE) rather than switched off: a reader who had metaSendsEscape or a
// blinking cursor on keeps it.
void ExpectReadersModesBack(const std::string& out, const std::string& name) {
  const std::size_t save = out.find("\x1b[?1036s"), on = out.find("\x1b[?1036h"), lastOn = out.rfind("\x1b[?1036h");
  const std::size_t restore = out.rfind("\x1b[?1036r");
  ASSERT_NE(on, std::string::npos) << name << ": xterm's Alt mode never set";
  ASSERT_NE(save, std::string::npos) << name << ": the reader's Alt mode not saved";
  EXPECT_LT(save, on) << name << ": saved after it was changed";
  ASSERT_NE(restore, std::string::npos) << name << ": the reader's Alt mode not put back";
  EXPECT_GT(restore, lastOn) << name;
  EXPECT_EQ(out.find("\x1b[?1036l"), std::string::npos) << name << ": switched off instead of put back";
  // Cursor blinking, which xterm's cursor strings turn off (cnorm) and on (cvvis).
  const std::size_t blinkSave = out.find("\x1b[?12s"), blinkRestore = out.rfind("\x1b[?12r");
  ASSERT_NE(blinkSave, std::string::npos) << name;
  ASSERT_NE(blinkRestore, std::string::npos) << name;
  EXPECT_LT(blinkSave, std::min(out.find("\x1b[?12l"), out.find("\x1b[?12;"))) << name;
  EXPECT_GT(blinkRestore, out.rfind("\x1b[?12l")) << name;
}

TEST_F(ViewerInTerminal, QuitEndsWithZeroAndHandsTheTerminalBack) {
  struct Way {
    const char* name;
    const char* key;
    const char* answer;  // to the quit question the key asks; nullptr: none asked
  };
  for (const Way& way : {Way{"Q", "q", nullptr}, Way{"Esc, Y", "\x1b", "y"}, Way{"Esc, Enter", "\x1b", "\r"}}) {
    auto session = StartFixture();
    session->Send(way.key);
    if (way.answer) {
      ASSERT_TRUE(session->WaitForText(25, "Quit?")) << way.name << "\n" << session->ScreenText();
      session->Send(way.answer);
    }
    const std::optional<int> status = session->WaitExit();
    ASSERT_TRUE(status) << way.name << ": still running";
    ASSERT_TRUE(WIFEXITED(*status)) << way.name;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << way.name;
    EXPECT_FALSE(session->AltScreen()) << way.name;
    EXPECT_TRUE(session->CursorVisible()) << way.name;
    EXPECT_TRUE(session->EchoAndLineMode()) << way.name;
    ExpectReadersModesBack(session->Output(), way.name);
  }
}

// A terminal without an alternate screen keeps what was drawn on it: the viewer's end
// clears it and leaves the cursor at the top left, so that the shell's prompt comes
// there and not into the old status line. The other ways out leave no page behind either.
TEST_F(ViewerInTerminal, EndsOnAClearScreenWhereThereIsNoAlternateScreen) {
  struct Way {
    const char* name;
    const char* key;
    int signal;
    std::string left;  // what the screen shows afterwards, from the top left
  };
  const Way ways[] = {{"Q", "q", 0, ""}, {"Ctrl-C", "\x03", 0, "^C"}, {"SIGTERM", nullptr, SIGTERM, ""}};
  for (const char* term : {"linux", "vt100", "vt220", "ansi"}) {
    for (const Way& way : ways) {
      const std::string name = std::string(term) + ", " + way.name;
      auto session = StartFixture({.term = term});
      if (way.key) session->Send(way.key);
      if (way.signal) session->Signal(way.signal);
      ASSERT_TRUE(session->WaitExit()) << name << ": still running";
      EXPECT_FALSE(session->AltScreen()) << name;
      EXPECT_TRUE(session->CursorVisible()) << name;
      std::string expected = way.left + "\n";
      for (int row = 2; row <= 25; ++row) expected += "\n";
      std::string shown;
      for (int row = 1; row <= 25; ++row) shown += Trimmed(session->RowText(row)) + "\n";
      EXPECT_EQ(shown, expected) << name;
      EXPECT_EQ(session->CursorRow(), way.left.empty() ? 1 : 2) << name;
      EXPECT_EQ(session->CursorColumn(), 1) << name;
    }
  }
}

TEST_F(ViewerInTerminal, CtrlCPlaysCtrlBreak) {
  auto session = StartFixture();
  session->Send("\x03");
  const std::optional<int> status = session->WaitExit();
  ASSERT_TRUE(status) << "still running";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 255);
  EXPECT_FALSE(session->AltScreen());
  EXPECT_TRUE(session->EchoAndLineMode());
  EXPECT_NE(session->ScreenText().find("^C"), std::string::npos) << session->ScreenText();
}

TEST_F(ViewerInTerminal, EndingSignalsHandTheTerminalBack) {
  for (int sig : {SIGTERM, SIGHUP, SIGUSR1, SIGALRM}) {
    auto session = StartFixture();
    session->Signal(sig);
    const std::optional<int> status = session->WaitExit();
    ASSERT_TRUE(status) << "still running after signal " << sig;
    ASSERT_TRUE(WIFSIGNALED(*status)) << sig;
    EXPECT_EQ(WTERMSIG(*status), sig);
    EXPECT_FALSE(session->AltScreen()) << sig;
    EXPECT_TRUE(session->CursorVisible()) << sig;
    EXPECT_TRUE(session->EchoAndLineMode()) << sig;
  }
}

TEST_F(ViewerInTerminal, ClosedTerminalEndsTheViewer) {
  auto session = StartFixture();
  session->HangUp();
  const std::optional<int> status = session->WaitExit();
  ASSERT_TRUE(status) << "still running with no terminal";
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGHUP);
}

TEST_F(ViewerInTerminal, NoColorGivesTheMonochromeDisplay) {
  auto session = StartFixture({.env = {{"NO_COLOR", "1"}}});
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      ASSERT_EQ(session->Colours(row, col), CellColours{}) << "colour at " << col << "," << row;
  EXPECT_TRUE(session->Cell(25, 1).attrs.reverse);  // the bars in reverse video
}

// In a Latin-1 locale the text's accented letters and signs reach the terminal as
// themselves, in the locale's own bytes; the frame comes through the line-drawing set.
TEST_F(ViewerInTerminal, LatinOneLocaleShowsTheTextsOwnCharacters) {
  std::string error;
  const std::map<std::string, std::string> latin1 = Latin1Locale(dir_->Path(), error);
  if (latin1.empty()) GTEST_SKIP() << error;
  // Code page 437: e acute, pound, one half, degree, plus-minus, guillemets, section, a frame.
  const std::string first = "Caf\x82 \2345, \xAB kg, 20\370C \xF1 2, \xAEoui\xAF \x15 3 \xC9\xCD\xBB";
  const std::string path =
      MakeFixture(dir_->Path(), "lectern-latin1",
                  {.lineText = [&](int k) { return k == 1 ? first : "Line " + std::to_string(k); }}, error);
  ASSERT_FALSE(path.empty()) << error;
  PtySession session(path, {}, {.env = latin1, .latin1 = true});
  EXPECT_TRUE(session.WaitForText(2,
                                  "Caf\u00E9 \u00A35, \u00BD kg, 20\u00B0C \u00B1 2, \u00ABoui\u00BB \u00A7 3 "
                                  "\u250C\u2500\u2510"))
      << session.ScreenText();
  // The bytes themselves: e acute is one byte in Latin-1, never UTF-8.
  EXPECT_NE(session.Output().find("Caf\xE9 \xA3"), std::string::npos);
  session.Send("q");
  EXPECT_TRUE(session.WaitExit());
}

TEST_F(ViewerInTerminal, LargerTerminalUsesItsHeightAndTheLeftColumns) {
  auto session = StartFixture({.rows = 30, .columns = 100});  // lines 1 to 28 over the status line
  // The bar ends at column 80; beyond it the terminal is left blank, as it was cleared.
  for (int col = 81; col <= 100; ++col) {
    const VTermScreenCell cell = session->Cell(30, col);
    EXPECT_TRUE(cell.chars[0] == 0 || cell.chars[0] == ' ') << col;
    EXPECT_NE(session->Colours(30, col), session->Colours(30, 80)) << col;
  }
}

TEST_F(ViewerInTerminal, WrongColourNumberIsAnsweredBeforeTheTerminalIsTaken) {
  for (const char* arg : {"19", "-1", "abc"}) {
    SCOPED_TRACE(arg);
    PtySession session(*fixture_, {arg});
    const std::optional<int> status = session.WaitExit();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_NE(session.Output().find("Valid colours 0..18"), std::string::npos) << session.Output();
    EXPECT_EQ(session.Output().find("\x1b[?1049h"), std::string::npos);
  }
}

TEST_F(ViewerInTerminal, RefusesToStartWithAClearMessage) {
  // A copy of the fixture with its trailer's CRC spoilt.
  const std::string damaged = dir_->Path() + "/lectern-damaged";
  {
    std::ifstream in(*fixture_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 16u);
    bytes[bytes.size() - 1] ^= 0x5A;
    std::ofstream out(damaged, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_EQ(chmod(damaged.c_str(), 0755), 0);

  struct Case {
    std::string program;
    PtyOptions options;
    std::string message;
  };
  const std::string tooSmall = "lectern: needs a terminal of at least 80 columns and 24 rows (this one has ";
  const Case cases[] = {
      {*fixture_, {.rows = 25, .columns = 70}, tooSmall + "70x25)"},
      {*fixture_, {.rows = 20, .columns = 80}, tooSmall + "80x20)"},
      {*fixture_, {.term = "no-such-terminal"}, "lectern: terminal type \"no-such-terminal\" is not known to terminfo"},
      {*fixture_,
       {.term = "dumb"},
       "lectern: terminal type \"dumb\" cannot move the cursor, so it cannot show a full screen"},
      {kBare, {}, "lectern: no manuscript attached"},
      {damaged, {}, "lectern: manuscript image damaged"},
  };
  for (const Case& c : cases) {
    PtySession session(c.program, {}, c.options);
    const std::optional<int> status = session.WaitExit();
    ASSERT_TRUE(status) << c.message << ": still running";
    ASSERT_TRUE(WIFEXITED(*status)) << c.message;
    EXPECT_EQ(WEXITSTATUS(*status), 1) << c.message;
    // That line first, and nothing drawn (a sanitizer's report may follow it).
    EXPECT_EQ(session.Output().substr(0, c.message.size() + 2), c.message + "\r\n");
    EXPECT_EQ(session.Output().find('\x1b'), std::string::npos) << session.Output();
  }
}

// The terminal window resized while the viewer runs: the screen takes the new height
// with the position kept, columns past 80 stay blank, and a window too small shows one
// notice until it is large enough again.
TEST_F(ViewerInTerminal, FollowsTheTerminalWhenItIsResized) {
  auto session = StartFixture();
  session->Send("\x1b[6~");  // PgDn
  ASSERT_TRUE(ShowsPage(*session, 23));
  session->Resize(50, 80);
  EXPECT_TRUE(ShowsPage(*session, 23, 50)) << session->ScreenText();
  session->Resize(25, 80);
  EXPECT_TRUE(ShowsPage(*session, 23, 25)) << session->ScreenText();
  session->Resize(40, 100);
  EXPECT_TRUE(ShowsPage(*session, 23, 40)) << session->ScreenText();
  for (int row = 1; row <= 40; ++row) {
    for (int col = 81; col <= 100; ++col) {
      const std::uint32_t ch = session->Cell(row, col).chars[0];
      EXPECT_TRUE(ch == 0 || ch == ' ') << "row " << row << " column " << col;
    }
  }

  session->Resize(20, 70);
  EXPECT_TRUE(session->WaitForText(10, "Lectern needs at least 80x24: this terminal is 70x20"))
      << session->ScreenText();
  session->Send("\x1b[6~");  // taken by nobody while the notice shows
  session->Resize(25, 80);
  EXPECT_TRUE(ShowsPage(*session, 23)) << session->ScreenText();
  session->Send("q");
  const std::optional<int> status = session->WaitExit();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// Made shorter while the quit question waits, the terminal shows the question on its
// new bottom row with the cursor on the default answer; the answer then gives the page
// at the new height.
TEST_F(ViewerInTerminal, AQuestionStaysInSightWhenTheTerminalShrinks) {
  auto session = StartFixture({.rows = 40});
  session->Send("\x1b");
  ASSERT_TRUE(session->WaitForText(40, "  Quit? (Y/N) Y")) << session->ScreenText();
  session->Resize(25, 80);
  EXPECT_TRUE(session->WaitFor([&] {
    return session->RowText(25).rfind("  Quit? (Y/N) Y", 0) == 0 && session->CursorRow() == 25;
  })) << session->ScreenText();
  EXPECT_EQ(Trimmed(session->RowText(24)), Page(1, 40)[22]) << "the text above stays";
  session->Send("n");
  EXPECT_TRUE(ShowsPage(*session, 1, 25)) << session->ScreenText();
}

TEST_F(ViewerInTerminal, GrowingBlockFollowsAResize) {
  auto session = StartFixture();
  session->Send("b");
  session->Send("\x1b[B");  // Down: the block is lines 23 and 24
  ASSERT_TRUE(ShowsPage(*session, 2));
  session->Resize(50, 80);
  ASSERT_TRUE(ShowsPage(*session, 2, 50)) << session->ScreenText();
  // Marked from line 23 (row 23) down to the new bottom line (row 49).
  const CellColours plain = session->Colours(10, 1);
  EXPECT_TRUE(session->WaitFor([&] { return !(session->Colours(49, 1) == plain); })) << session->ScreenText();
  EXPECT_EQ(session->Colours(23, 1), session->Colours(49, 1));
  EXPECT_EQ(session->Colours(22, 1), plain);
}

// Images whose checksum holds but whose header breaks the layout's limits: the viewer
// refuses each before it takes the terminal, as lectern-bind --dump does.
TEST_F(ViewerInTerminal, ForgedHeadersAreRefusedAsDamaged) {
  using Bytes = std::vector<std::uint8_t>;
  auto word = [](Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> forge;
  };
  const Case cases[] = {
      {"all 0xFF", [](Bytes& b) { std::fill(b.begin(), b.end(), 0xFF); }},
      {"all 0x00", [](Bytes& b) { std::fill(b.begin(), b.end(), 0x00); }},
      {"line count above the index", [&](Bytes& b) { word(b, image::kLineCount, 16801); }},
      {"no lines", [&](Bytes& b) { word(b, image::kLineCount, 0); }},
      {"block A past the last line", [&](Bytes& b) { word(b, image::kSplitLine, 101); }},
      {"sections out of order",
       [&](Bytes& b) {
         b[image::kSectionCount] = 2;
         word(b, image::kSectionStartBase + 2, 50);
         word(b, image::kSectionStartBase + 4, 10);
       }},
      {"section past the last line",
       [&](Bytes& b) {
         b[image::kSectionCount] = 1;
         word(b, image::kSectionStartBase + 2, 101);
       }},
      {"more section titles than sections", [](Bytes& b) { b[image::kSectionTitleCount] = 2; }},
      {"four title lines", [](Bytes& b) { b[image::kTitleLineCount] = 4; }},
      {"eleven information lines", [](Bytes& b) { b[image::kInfoLineCount] = 11; }},
      {"backdrop past the index",
       [&](Bytes& b) {
         word(b, image::kLineCount, 16700);
         word(b, image::kSplitLine, 16700);
         b[image::kBackdropLineCount] = 101;
       }},
      {"line start past the block's last line end",
       [&](Bytes& b) { word(b, image::kLineIndexBase + 2 * 100, image::kBlockSize - 1); }},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::string path = MakeFixture(dir_->Path(), "lectern-forged", {.forge = c.forge}, error);
    ASSERT_FALSE(path.empty()) << error;
    PtySession session(path, {});
    const std::optional<int> status = session.WaitExit();
    ASSERT_TRUE(status) << c.name << ": still running";
    ASSERT_TRUE(WIFEXITED(*status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(*status), 1) << c.name;
    const std::string message = "lectern: manuscript image damaged\r\n";
    EXPECT_EQ(session.Output().substr(0, message.size()), message) << c.name;
    EXPECT_EQ(session.Output().find('\x1b'), std::string::npos) << c.name;
  }
}

// Runs program with standard input from /dev/null and standard output and error into
// a pipe: no terminal at all. Gives the wait status and what it wrote.
std::pair<std::optional<int>, std::string> RunWithoutTerminal(const std::string& program) {
  int out[2];
  if (pipe(out) != 0) return {std::nullopt, "pipe failed"};
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    setsid();  // no controlling terminal either
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  std::optional<int> result;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buffer[512];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    if (!result && waitpid(pid, &status, WNOHANG) == pid) result = status;
    if (result && !(p.revents & POLLIN)) break;
  }
  if (!result) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(out[0]);
  return {result, text};
}

TEST_F(ViewerInTerminal, WithoutATerminalSaysSoAndFails) {
  const auto [status, text] = RunWithoutTerminal(*fixture_);
  ASSERT_TRUE(status) << "still running";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_EQ(text, "lectern: standard input and output must be a terminal\n");
}

// How an ELF executable is linked: the shared libraries it names (DT_NEEDED, read from
// its dynamic segment), whether it names a loader (PT_INTERP) and whether it is
// position-independent (ET_DYN).
struct Linking {
  std::vector<std::string> needed;
  bool loader = false;
  bool positionIndependent = false;
};

// nullopt when the file is no 64-bit ELF executable of this machine's order.
std::optional<Linking> LinkingOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf64_Ehdr header;
  if (file.size() < sizeof header) return std::nullopt;
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return std::nullopt;
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (header.e_phoff + segments.size() * sizeof(Elf64_Phdr) > file.size()) return std::nullopt;
  std::memcpy(segments.data(), file.data() + header.e_phoff, segments.size() * sizeof(Elf64_Phdr));
  // A virtual address as an offset into the file, through the segment that loads it.
  auto offsetOf = [&](std::uint64_t address) -> std::optional<std::uint64_t> {
    for (const Elf64_Phdr& s : segments)
      if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz)
        return address - s.p_vaddr + s.p_offset;
    return std::nullopt;
  };
  Linking linking;
  linking.positionIndependent = header.e_type == ET_DYN;
  std::vector<std::string>& needed = linking.needed;
  for (const Elf64_Phdr& s : segments) {
    if (s.p_type == PT_INTERP) linking.loader = true;
    if (s.p_type != PT_DYNAMIC || s.p_offset + s.p_filesz > file.size()) continue;
    std::vector<Elf64_Dyn> entries(s.p_filesz / sizeof(Elf64_Dyn));
    std::memcpy(entries.data(), file.data() + s.p_offset, entries.size() * sizeof(Elf64_Dyn));
    std::optional<std::uint64_t> strings;
    for (const Elf64_Dyn& d : entries)
      if (d.d_tag == DT_STRTAB) strings = offsetOf(d.d_un.d_ptr);
    if (!strings) return std::nullopt;
    for (const Elf64_Dyn& d : entries) {
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag == DT_NEEDED && *strings + d.d_un.d_val < file.size())
        needed.emplace_back(file.c_str() + *strings + d.d_un.d_val);
    }
  }
  std::sort(needed.begin(), needed.end());
  return linking;
}

// A reader (the guide's, and every one lectern-bind copies from it) carries the C and
// C++ run-times and libtinfo where their archives are there to link: it loads no shared
// library, has no loader to run, and is still position-independent (its addresses differ
// from run to run). With libtinfo's archive alone it loads the C library only.
TEST(BundledGuide, LoadsNoSharedLibraryButWhatCannotBeLinkedIn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "sanitizer builds link the shared libraries";
#endif
  if (!LECTERN_READERS_STATIC) GTEST_SKIP() << "libtinfo has no archive here: the readers link it shared";
  const std::optional<Linking> linking = LinkingOf(kBundled);
  ASSERT_TRUE(linking) << kBundled << " is no ELF executable";
  EXPECT_TRUE(linking->positionIndependent);
  if (LECTERN_READERS_STATIC_PIE) {
    EXPECT_TRUE(linking->needed.empty()) << ::testing::PrintToString(linking->needed);
    EXPECT_FALSE(linking->loader);
    return;
  }
  std::vector<std::string> others = linking->needed;
  // The C library's own loader (ld-linux-x86-64.so.2 and its kin) counts as part of it.
  std::erase_if(others, [](const std::string& name) { return name.starts_with("ld-"); });
  EXPECT_EQ(others, (std::vector<std::string>{"libc.so.6"})) << ::testing::PrintToString(linking->needed);
}

TEST(BundledGuide, StartsAndQuits) {
  ASSERT_EQ(access(kBundled.c_str(), X_OK), 0) << kBundled << " not built";
  PtySession session(kBundled, {});
  ASSERT_TRUE(session.Started());
  EXPECT_TRUE(session.WaitFor([&] { return !Trimmed(session.RowText(1)).empty(); })) << session.ScreenText();
  session.WaitQuiet(100, 2000);
  session.Send("q");
  const std::optional<int> status = session.WaitExit();
  ASSERT_TRUE(status) << "still running:\n" << session.ScreenText();
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(session.AltScreen());
}

}  // namespace
}  // namespace lectern::testing

namespace lectern::testing {
namespace {

// cmake --install into a directory of the test's own: every piece in its usual place,
// a reader bound by the installed lectern-bind (copying the installed lectern, the
// default viewer) that starts and carries no debug information, and a web page bound by
// it from the installed web viewer and HELP.DOC.
TEST(InstalledTree, HoldsEveryPieceAndBindsAReader) {
  const TempDirectory scratch;
  const std::string& prefix = scratch.Path();
  const std::string build = std::string(LECTERN_BIN_DIR) + "/..";
  const std::string install = "cmake --install '" + build + "' --prefix '" + prefix + "' > '" + prefix + "/log' 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << install;
  std::vector<std::string> pieces = {"bin/lectern",
                                     "bin/lectern-bind",
                                     "bin/HELP.DOC",
                                     "share/man/man1/lectern.1",
                                     "share/man/man1/lectern-bind.1",
                                     "share/doc/lectern/guide.md"};
  if (LECTERN_WEB_BUILT) pieces.push_back("bin/lectern-web.html");
  for (const std::string& piece : pieces) EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/" + piece)) << piece;

  const std::string source = prefix + "/book.txt", reader = prefix + "/book";
  std::ofstream(source) << "A book of one line.\n";
  const std::string bind = "'" + prefix + "/bin/lectern-bind' --exe '" + reader + "' '" + source + "'";
  ASSERT_EQ(std::system(bind.c_str()), 0) << bind;
  {
    // No debug sections: their names would stand in the section name table.
    std::ifstream in(reader, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(".debug_info"), std::string::npos);
    EXPECT_LT(bytes.size(), std::filesystem::file_size(LECTERN_BIN_DIR "/lectern-bare"));
  }
  if (LECTERN_WEB_BUILT) {
    const std::string page = prefix + "/book.html";
    const std::string html =
        "'" + prefix + "/bin/lectern-bind' --html '" + page + "' '" + source + "' 2> '" + prefix + "/err'";
    EXPECT_EQ(std::system(html.c_str()), 0) << html << ": " << [&] {
      std::ifstream in(prefix + "/err");
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    std::ifstream in(page);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The installed viewer's page with the book and the installed HELP.DOC filled in.
    EXPECT_TRUE(text.starts_with("<!doctype html>")) << text.substr(0, 100);
    EXPECT_EQ(text.find("@LECTERN-"), std::string::npos);
    std::ifstream helpIn(prefix + "/bin/HELP.DOC", std::ios::binary);
    const std::vector<std::uint8_t> help((std::istreambuf_iterator<char>(helpIn)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(">" + Base64(help) + "</script>"), std::string::npos);
  }
  PtySession session(reader, {});
  EXPECT_TRUE(session.WaitForText(2, "A book of one line.")) << session.ScreenText();
  session.Send("q");
  const std::optional<int> status = session.WaitExit();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace lectern::testing
