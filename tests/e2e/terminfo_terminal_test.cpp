// The terminal backend on its own in a pseudo-terminal: a child process drives it
// step by step (one key per step) and the screen is read back through libvterm.
// Covers what the viewer alone cannot show: odd scroll bands, the blink bit, handing
// the terminal to a child program and back, and the crash paths.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "e2e/pty_session.h"
#include "host/posix/terminal_guard.h"
#include "host/posix/terminfo.h"
#include "host/posix/terminfo_terminal.h"
#include "pc/process.h"
#include "pc/text_memory.h"
#include "support/test_support.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace lectern::testing {
namespace {

void WriteText(TextMemory& memory, int row, const std::string& text, std::uint8_t attr = 0x07) {
  for (int col = 1; col <= TextMemory::kColumns; ++col) {
    const bool inText = col <= static_cast<int>(text.size());
    memory.SetCell(col, row, inText ? static_cast<std::uint8_t>(text[col - 1]) : ' ', attr);
  }
}

// What a key does to text memory, for the keys whose effect a test also works out on a
// copy of its own; false for the others.
bool ChangeMemory(TextMemory& memory, int key) {
  switch (key) {
    case 'a':  // two bands in one update, one down and one up
      memory.ScrollBand(1, 3, 80, 7, true, 0x07);
      WriteText(memory, 3, "New 3");
      memory.ScrollBand(1, 10, 80, 20, false, 0x07);
      WriteText(memory, 20, "New 20");
      return true;
    case 'm':  // three lines at once, each way: one scroll of three lines each
      for (int i = 0; i < 3; ++i) {
        memory.ScrollBand(1, 5, 80, 15, false, 0x07);
        WriteText(memory, 15, "Up " + std::to_string(i));
      }
      for (int i = 0; i < 3; ++i) {
        memory.ScrollBand(1, 16, 80, memory.Rows() - 1, true, 0x1E);
        WriteText(memory, 16, "Down " + std::to_string(i), 0x1E);
      }
      return true;
    case 'r':  // the bottom-right cell, and the one before it, in colours of their own
      WriteText(memory, memory.Rows(), "corner");
      memory.SetCell(79, memory.Rows(), 'Y', 0x4F);
      memory.SetCell(80, memory.Rows(), 'Z', 0x2E);
      return true;
    default: return false;
  }
}

// The rows of text memory as the screen shows them (trailing blanks left out).
std::vector<std::string> RowTexts(const TextMemory& memory) {
  std::vector<std::string> rows;
  for (int row = 1; row <= memory.Rows(); ++row) {
    std::string text;
    for (int col = 1; col <= TextMemory::kColumns; ++col) text += static_cast<char>(memory.Char(col, row));
    rows.push_back(Trimmed(text));
  }
  return rows;
}

void FillRows(TextMemory& memory) {
  for (int row = 1; row <= memory.Rows(); ++row) WriteText(memory, row, "Row " + std::to_string(row));
}

// The child: "Row r" in every row, then one action per key; any key it does not know
// is shown on the last row as "key P|E code".
int DriveTerminal() {
  std::setlocale(LC_ALL, "");
  char arg0[] = "driver";
  char* argv[] = {arg0, nullptr};
  RealProcess process(1, argv);
  TerminalGuard guard(process);
  std::string error;
  std::unique_ptr<TerminfoTerminal> terminal = TerminfoTerminal::Open(0, 1, error);
  if (!terminal) return 3;
  guard.Protect(terminal.get());
  terminal->WatchDescriptor(guard.WakeFd(), [&guard, &terminal] {
    guard.ActOnSignal();
    if (guard.TakeResize()) terminal->FollowSize();
    if (guard.TakeStop()) terminal->StopAsJob();
  });
  process.Exits().Install([&terminal] { terminal->Restore(); });

  TextMemory memory(terminal->Rows());
  FillRows(memory);
  bool blinking = false;
  for (;;) {
    terminal->Present(memory, CursorView{}, blinking);
    if (!terminal->WaitKey(-1)) continue;
    const PcKey key = terminal->TakeKey();
    if (key.extended) {
      WriteText(memory, memory.Rows(), "key E " + std::to_string(key.code));
      continue;
    }
    if (ChangeMemory(memory, key.code)) continue;
    switch (key.code) {
      case 'b': WriteText(memory, 1, "Bright", 0x9F); break;
      case 'B': blinking = true; break;
      case 's': {  // a child program's turn: the normal screen, then back
        terminal->Suspend();
        std::fputs("in the child program\r\n", stdout);
        std::fflush(stdout);
        char c;  // the terminal is in line mode again: a line ends the child's turn
        while (read(0, &c, 1) == 1 && c != '\n') {
        }
        terminal->Resume();
        break;
      }
      case 'w': {  // a caller busy with other work, only looking for a key now and then
        WriteText(memory, memory.Rows(), "looking");
        terminal->Present(memory, CursorView{}, blinking);
        bool seen = false;
        for (int i = 0; i < 500 && !seen; ++i) {  // 5 s: longer than any Step waits
          seen = terminal->WaitKey(0);
          if (!seen) usleep(10000);
        }
        WriteText(memory, memory.Rows(), seen ? "looked: " + std::to_string(terminal->TakeKey().code) : "looked: none");
        break;
      }
      case 'p':  // the same screen presented again and again, as a long find does
        for (int i = 0; i < 50; ++i) terminal->Present(memory, CursorView{}, blinking);
        WriteText(memory, memory.Rows(), "presented");
        break;
      case 'g':
        terminal->Bell();
        WriteText(memory, memory.Rows(), "rang");
        break;
      case 'c': {  // code page 437 glyphs: control-code pictures, shades, frames, 255, 0
        const std::uint8_t codes[] = {0x01, 0x03, 0x7F, 0xB0, 0xC9, 0xCD, 0xBB, 0xFF, 0x00, 'A', 0x82};
        WriteText(memory, 1, "");
        for (std::size_t i = 0; i < sizeof codes; ++i) memory.SetCell(static_cast<int>(i) + 1, 1, codes[i], 0x07);
        WriteText(memory, memory.Rows(), "glyphs");
        break;
      }
      case 'C':  // every code: 64 to a row in rows 1 to 4
        for (int code = 0; code < 256; ++code)
          memory.SetCell(code % 64 + 1, code / 64 + 1, static_cast<std::uint8_t>(code), 0x07);
        WriteText(memory, memory.Rows(), "all glyphs");
        break;
      case 'i':
        guard.IgnoreInterrupts(true);
        WriteText(memory, memory.Rows(), "ignoring");
        break;
      case 'I':
        guard.IgnoreInterrupts(false);
        WriteText(memory, memory.Rows(), "listening");
        break;
      case 'k': raise(SIGSEGV); break;
      case 't': throw std::runtime_error("out of cheese");
      case 'q': process.Exit(0);
      default: WriteText(memory, memory.Rows(), "key P " + std::to_string(key.code));
    }
  }
}

class TerminfoTerminalInPty : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<PtySession>(&DriveTerminal);
    ASSERT_TRUE(session_->Started());
    ASSERT_TRUE(session_->WaitForText(25, "Row 25")) << session_->ScreenText();
  }
  // Sends a key and waits until the last row shows it.
  void Step(const std::string& bytes, const std::string& shown) {
    session_->Send(bytes);
    EXPECT_TRUE(session_->WaitFor([&] { return Trimmed(session_->RowText(25)) == shown; }, 3000))
        << "after " << shown << ":\n"
        << session_->ScreenText();
  }
  std::unique_ptr<PtySession> session_;
};

TEST_F(TerminfoTerminalInPty, ScrolledBandsShowWhatTextMemoryHolds) {
  session_->Send("a");
  std::vector<std::string> expected;
  for (int row = 1; row <= 25; ++row) {
    std::string text = "Row " + std::to_string(row);
    if (row == 3) text = "New 3";
    if (row >= 4 && row <= 7) text = "Row " + std::to_string(row - 1);
    if (row >= 10 && row <= 19) text = "Row " + std::to_string(row + 1);
    if (row == 20) text = "New 20";
    expected.push_back(text);
  }
  EXPECT_TRUE(session_->WaitForRows(1, expected)) << session_->ScreenText();
}

TEST_F(TerminfoTerminalInPty, BitSevenBrightensTheBackgroundUnlessBlinking) {
  session_->Send("b");
  ASSERT_TRUE(session_->WaitForText(1, "Bright"));
  // 9F: bright white on blue with bit 7; PC blue is ANSI 4, bright ANSI 12.
  EXPECT_EQ(session_->Colours(1, 1), (CellColours{15, 12}));
  EXPECT_FALSE(session_->Cell(1, 1).attrs.blink);
  session_->Send("B");
  EXPECT_TRUE(session_->WaitFor([&] { return session_->Cell(1, 1).attrs.blink; }, 3000));
  EXPECT_EQ(session_->Colours(1, 1), (CellColours{15, 4}));
  EXPECT_EQ(session_->Colours(2, 1), (CellColours{7, 0}));  // light grey on black, sent as such
}

TEST_F(TerminfoTerminalInPty, KeysArriveDecodedWithoutWaitingForMore) {
  Step("\x1b[1;5D", "key E 115");  // Ctrl-Left
  Step("\033c", "key E 46");       // Alt-C
  Step("\x1b", "key P 27");        // a lone Esc comes once its short time is up
  Step("\x7f", "key P 8");
  Step("\xc3\xa9", "key P 130");  // e acute, as code page 437
}

TEST_F(TerminfoTerminalInPty, LookingForAKeyReadsWhatHasArrived) {
  // A wait of 0 must still take in the terminal's bytes, or a caller that only looks
  // (Esc during printing) would never see a key; a lone Esc still comes after its time.
  for (const auto& [bytes, shown] : {std::pair{"z", "looked: 122"}, {"\x1b", "looked: 27"}}) {
    Step("w", "looking");
    Step(bytes, shown);
  }
}

TEST_F(TerminfoTerminalInPty, RepeatedPresentationsThenAChangeSendOnlyTheChange) {
  Step("x", "key P 120");
  const std::size_t before = session_->BytesSoFar();
  Step("p", "presented");
  // Only the last row changed: its new text and the moves to reach it. The colours stay
  // as the update left them: no reset to the terminal's own at its end.
  const std::string step = session_->Output().substr(before);
  EXPECT_LT(step.size(), 60u) << step;
  EXPECT_EQ(step.find("\x1b[m"), std::string::npos) << step;
  EXPECT_EQ(step.find("\x1b[39;49m"), std::string::npos) << step;
  for (int row = 1; row < 25; ++row) EXPECT_EQ(Trimmed(session_->RowText(row)), "Row " + std::to_string(row));
}

// Whatever an update left set (colours, the scroll region) is put back whenever the
// terminal is handed back: a child's text shows in the terminal's own colours on a
// terminal without an alternate screen (where nothing else would put them back), the
// region is the whole screen again, and after a resize a crash resets the region of the
// new size.
TEST(TerminfoTerminalHandBack, LeavesNothingOfTheViewersSet) {
  PtySession session(&DriveTerminal, {.term = "linux"});
  ASSERT_TRUE(session.WaitForText(25, "Row 25")) << session.ScreenText();
  session.Send("m");
  ASSERT_TRUE(session.WaitForText(16, "Down 2")) << session.ScreenText();
  std::size_t before = session.BytesSoFar();
  session.Send("s");
  ASSERT_TRUE(session.WaitForTextAnywhere("in the child program")) << session.ScreenText();
  EXPECT_NE(session.Output().find("\x1b[1;25r", before), std::string::npos) << session.Output().substr(before);
  for (int row = 1; row <= 25; ++row) {
    if (session.RowText(row).find("in the child program") != 0) continue;
    EXPECT_EQ(session.Colours(row, 1), CellColours{}) << "row " << row;
    EXPECT_FALSE(session.Cell(row, 1).attrs.bold || session.Cell(row, 1).attrs.reverse) << "row " << row;
  }
  session.Send("x\r");
  ASSERT_TRUE(session.WaitForText(25, "Row 25")) << session.ScreenText();
  session.Send("m");
  ASSERT_TRUE(session.WaitForText(13, "Up 0")) << session.ScreenText();
  session.Resize(30, 80);
  session.WaitQuiet(100, 2000);
  before = session.BytesSoFar();
  session.Send("k");
  const std::optional<int> status = session.WaitExit();
  ASSERT_TRUE(status && WIFSIGNALED(*status));
  EXPECT_NE(session.Output().find("\x1b[1;30r", before), std::string::npos) << session.Output().substr(before);
}

// The scrolls (one line and three at once, up and down) and the bottom-right cell on
// each kind of terminal the writer meets: scroll regions (xterm, tmux, screen, the Linux
// console, vt100, vt220), inserted and deleted lines where there is no region (ansi),
// 256, 8 and no colours. Row texts and the background of the cells at both ends.
TEST(TerminfoTerminalTypes, ScreenShowsWhatTextMemoryHolds) {
  for (const char* term : {"xterm-256color", "xterm", "tmux-256color", "screen", "linux", "vt100", "vt220", "ansi"}) {
    SCOPED_TRACE(term);
    int colours = -1, pairs = -1;
    bool wrapsAtOnce = false;
    ASSERT_TRUE(WithTerminfoEntry(term, STDOUT_FILENO, [&] {
      colours = TerminfoNumber("colors");
      pairs = TerminfoNumber("pairs");
      wrapsAtOnce = TerminfoFlag("am") && !TerminfoFlag("xenl");
    }));
    const ColourDepth depth = DepthFor(colours, pairs);
    PtySession session(&DriveTerminal, {.term = term, .env = {{"LC_ALL", "C.UTF-8"}}});
    ASSERT_TRUE(session.Started());
    TextMemory memory(25);
    FillRows(memory);
    ASSERT_TRUE(session.WaitForRows(1, RowTexts(memory))) << session.ScreenText();
    for (const char key : {'a', 'm', 'r', 'm', 'a'}) {
      const std::size_t before = session.BytesSoFar();
      ChangeMemory(memory, key);
      session.Send(std::string(1, key));
      EXPECT_TRUE(session.WaitForRows(1, RowTexts(memory))) << "after " << key << ":\n" << session.ScreenText();
      if (key == 'r' && wrapsAtOnce) {
        // The emulator waits to wrap as xterm does, so only the bytes can show it: the
        // last cell goes in by an insertion, never by a character written at the margin.
        EXPECT_NE(session.Output().find("\x1b[1@", before), std::string::npos) << session.Output().substr(before);
      }
      if (depth == ColourDepth::kMonochrome) continue;
      for (int row = 1; row <= memory.Rows(); ++row) {
        for (const int col : {1, 79, 80}) {
          EXPECT_EQ(session.Colours(row, col).background, LookOf(memory.Attr(col, row), false, depth).background)
              << "after " << key << ", row " << row << " column " << col;
        }
      }
    }
  }
}

// Past the 80 columns a wider terminal keeps its own colours, in the rows that scrolls
// bring in and where rows are cleared to their end as well.
TEST(TerminfoTerminalWide, ColumnsPastTheEightyKeepTheTerminalsColours) {
  PtySession session(&DriveTerminal, {.columns = 100});
  ASSERT_TRUE(session.WaitForText(25, "Row 25")) << session.ScreenText();
  session.Send("a");
  ASSERT_TRUE(session.WaitForText(20, "New 20")) << session.ScreenText();
  session.Send("m");
  ASSERT_TRUE(session.WaitForText(16, "Down 2")) << session.ScreenText();
  for (int row = 1; row <= 25; ++row)
    for (int col = 81; col <= 100; ++col) ASSERT_EQ(session.Colours(row, col), CellColours{}) << row << "," << col;
}

TEST_F(TerminfoTerminalInPty, BellIsSentAtOnce) {
  const std::size_t before = session_->BytesSoFar();
  Step("g", "rang");
  EXPECT_NE(session_->Output().find('\a', before), std::string::npos);
}

TEST_F(TerminfoTerminalInPty, ChildProgramGetsTheNormalScreenAndTheViewerItsScreenBack) {
  const std::size_t before = session_->BytesSoFar();
  session_->Send("s");
  ASSERT_TRUE(session_->WaitForTextAnywhere("in the child program")) << session_->ScreenText();
  EXPECT_FALSE(session_->AltScreen());
  EXPECT_TRUE(session_->EchoAndLineMode());
  // The child gets xterm's modes as the reader had them (put back, not switched off),
  // and the viewer sets its own again when it takes the terminal back.
  const std::string& out = session_->Output();
  const std::size_t child = out.find("in the child program", before);
  const std::size_t restored = out.find("\x1b[?1036r", before);
  EXPECT_LT(restored, child);
  EXPECT_LT(out.find("\x1b[?12r", before), child);
  EXPECT_EQ(out.find("\x1b[?1036l", before), std::string::npos);
  session_->Send("x\r");
  ASSERT_TRUE(session_->WaitFor([&] { return session_->AltScreen(); }, 3000));
  EXPECT_NE(session_->Output().find("\x1b[?1036h", child), std::string::npos);
  // Text memory did not change while the child ran: all of it must be sent again.
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back("Row " + std::to_string(row));
  EXPECT_TRUE(session_->WaitForRows(1, rows)) << session_->ScreenText();
  Step("z", "key P 122");  // and keys are read again
}

TEST_F(TerminfoTerminalInPty, CrashesAndUncaughtErrorsHandTheTerminalBack) {
  struct Case {
    const char* key;
    int signal;
    const char* message;
  };
  for (const Case& c : {Case{"k", SIGSEGV, ""}, Case{"t", SIGABRT, "lectern: internal error: out of cheese"}}) {
    if (!session_) SetUp();
    session_->Send(c.key);
    const std::optional<int> status = session_->WaitExit();
    ASSERT_TRUE(status) << c.key << ": still running";
    ASSERT_TRUE(WIFSIGNALED(*status)) << c.key;
    EXPECT_EQ(WTERMSIG(*status), c.signal);
    EXPECT_FALSE(session_->AltScreen()) << c.key;
    EXPECT_TRUE(session_->CursorVisible()) << c.key;
    EXPECT_TRUE(session_->EchoAndLineMode()) << c.key;
    const std::string& out = session_->Output();
    const std::size_t restored = out.rfind("\x1b[?1036r");
    EXPECT_TRUE(restored != std::string::npos && restored > out.rfind("\x1b[?1036h"))
        << c.key << ": the reader's Alt mode not put back";
    EXPECT_NE(session_->ScreenText().find(c.message), std::string::npos) << session_->ScreenText();
    session_.reset();
  }
}

TEST_F(TerminfoTerminalInPty, InterruptsCanBeLeftToAChildProgram) {
  Step("i", "ignoring");
  session_->Signal(SIGINT);
  Step("z", "key P 122");  // still running, still reading keys
  Step("I", "listening");
  session_->Signal(SIGINT);
  const std::optional<int> status = session_->WaitExit();
  ASSERT_TRUE(status) << "still running";
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGINT);
  EXPECT_FALSE(session_->AltScreen());
}

TEST_F(TerminfoTerminalInPty, SecondEndingSignalEndsAtOnce) {
  // The first SIGTERM waits for the next key wait; a second one does not wait.
  session_->Send("s");  // suspended: the child blocks in its own read, no key wait
  ASSERT_TRUE(session_->WaitForTextAnywhere("in the child program"));
  session_->Signal(SIGTERM);
  EXPECT_FALSE(session_->WaitExit(100)) << "the first signal did not wait";
  session_->Signal(SIGTERM);
  const std::optional<int> status = session_->WaitExit(3000);
  ASSERT_TRUE(status) << "still running";
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
  EXPECT_TRUE(session_->EchoAndLineMode());
}

// Code page 437 reaches the terminal as its glyphs; where the locale has no Unicode, as
// the terminal's line-drawing set (double frames become single ones) and ASCII.
TEST(TerminfoTerminalGlyphs, CodePage437ByLocale) {
  struct Case {
    const char* locale;
    const char* term;
    std::string row;
  };
  const Case cases[] = {
      {"C.UTF-8", "xterm-256color", "\u263A\u2665\u2302\u2591\u2554\u2550\u2557\u00A0 A\u00E9"},
      {"C", "xterm-256color", "@*^\u2592\u250C\u2500\u2510  Ae"},
      // The Linux console's line-drawing set is its second one, shifted in and out.
      {"C", "linux", "@*^\u2592\u250C\u2500\u2510  Ae"},
  };
  for (const Case& c : cases) {
    PtySession session(&DriveTerminal, {.term = c.term, .env = {{"LC_ALL", c.locale}}});
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitForText(25, "Row 25")) << c.locale << "\n" << session.ScreenText();
    session.Send("c");
    ASSERT_TRUE(session.WaitForText(25, "glyphs")) << c.locale << "\n" << session.ScreenText();
    EXPECT_EQ(session.RowText(1).substr(0, c.row.size()), c.row) << c.locale;
  }
}

// An 8-bit locale shows the glyphs its character set holds as themselves: in Latin-1 the
// accented letters, the pound, the section and degree signs, the fractions and the
// guillemets. What it lacks comes as in a locale of plain ASCII, through the terminal's
// line-drawing set or an ASCII stand-in.
TEST(TerminfoTerminalGlyphs, EightBitLocaleShowsWhatItsCharacterSetHolds) {
  const TempDirectory scratch;
  const std::string& dir = scratch.Path();
  std::string error;
  const std::map<std::string, std::string> latin1 = Latin1Locale(dir, error);
  if (latin1.empty()) GTEST_SKIP() << error;

  auto allGlyphs = [](const std::map<std::string, std::string>& env, bool latin1Terminal) {
    PtySession session(&DriveTerminal, {.env = env, .latin1 = latin1Terminal});
    EXPECT_TRUE(session.WaitForText(25, "Row 25")) << session.ScreenText();
    session.Send("C");
    EXPECT_TRUE(session.WaitForText(25, "all glyphs")) << session.ScreenText();
    std::vector<std::string> cells;
    for (int code = 0; code < 256; ++code) {
      const VTermScreenCell cell = session.Cell(code / 64 + 1, code % 64 + 1);
      std::string text;
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) AppendUtf8(text, cell.chars[i]);
      cells.push_back(text.empty() ? " " : text);
    }
    return cells;
  };
  const std::vector<std::string> shown = allGlyphs(latin1, true);
  const std::vector<std::string> ascii = allGlyphs({{"LC_ALL", "C"}}, false);
  for (int code = 0; code < 256; ++code) {
    const char32_t glyph = cp437::ToUnicode(static_cast<std::uint8_t>(code));
    const bool inLatin1 = (glyph >= 0x20 && glyph < 0x7F) || (glyph >= 0xA0 && glyph <= 0xFF);
    std::string itself;
    AppendUtf8(itself, glyph);
    EXPECT_EQ(shown[code], inLatin1 ? itself : ascii[code]) << "code " << code;
  }
  std::string some;
  for (const std::uint8_t code : {0x82, 0x81, 0x9C, 0x15, 0xF8, 0xF1, 0xFD, 0xAB, 0xAE, 0xAF}) some += shown[code];
  EXPECT_EQ(some, "\u00E9\u00FC\u00A3\u00A7\u00B0\u00B1\u00B2\u00BD\u00AB\u00BB");
  // Frames still come through the line-drawing set, as in ASCII.
  EXPECT_EQ(shown[0xC9], "\u250C");
}

}  // namespace
}  // namespace lectern::testing
