// The text console: teletype output in a window, line insert and delete, key reading
// in the 0-then-scan-code convention, and Ctrl-C playing Ctrl-Break.
#include "pc/console.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "support/fake_clock.h"
#include "support/headless_terminal.h"
#include "support/test_process.h"

namespace lectern {
namespace {

// The console works on the very memory, bios, terminal, clock and process beside it, so a test can
// act on one side and check the other. It stays the last member: members are built in order of
// declaration, and the console needs the others already there.
struct ConsoleRig {
  HeadlessTerminal terminal{25};
  TextMemory memory{25};
  VideoBios bios;
  FakeClock clock;
  TestProcess process;
  Console console{memory, bios, terminal, clock, process};

  std::string Row(int row) { return ScreenRowText(memory, row); }
  // Both columns are 1-based and inclusive: Cols(3, 10, 16) takes seven characters from offset 9,
  // which is a five-column window at 11..15 with one cell of its surroundings on each side.
  std::string Cols(int row, int from, int to) { return Row(row).substr(from - 1, to - from + 1); }
};

TEST(Console, StartsWithWholeScreenAndAttributeUnderCursorWithoutBlinkBit) {
  HeadlessTerminal terminal{30};
  TextMemory memory{30};
  VideoBios bios;
  bios.SetCursorPosition(5, 3);
  // Cursor and cell are set before the console is built, because its constructor picks up the
  // attribute found there. 0x9E is blink (0x80) plus 0x1E, and only the 0x1E is taken over.
  memory.SetCell(5, 3, 'x', 0x9E);
  FakeClock clock;
  TestProcess process;
  Console console{memory, bios, terminal, clock, process};
  EXPECT_EQ(console.TextAttr(), 0x1E);
  EXPECT_EQ(console.WindowBottom(), 30);
  EXPECT_EQ(console.WindowRight(), 80);
  EXPECT_EQ(console.WhereX(), 5);
  EXPECT_EQ(console.WhereY(), 3);
}

TEST(Console, GraphicsModeAtStartBecomesColourText) {
  HeadlessTerminal terminal;
  TextMemory memory{25};
  VideoBios bios;
  // The mode has to be set before the console exists, since the constructor is what replaces a
  // graphics mode with mode 3, 80-column colour text.
  bios.SetVideoMode(0x12);
  FakeClock clock;
  TestProcess process;
  Console console{memory, bios, terminal, clock, process};
  EXPECT_EQ(bios.GetVideoMode(), 3);
}

TEST(Console, GotoXYIsWindowRelativeAndIgnoredOutside) {
  ConsoleRig r;
  // The window is 11 columns by 4 rows. Its cell (3, 2) is screen column 10 + 3 - 1 = 12 and row 5
  // + 2 - 1 = 6.
  r.console.Window(10, 5, 20, 8);
  EXPECT_EQ(r.bios.CursorColumn(), 10);  // a new window homes the cursor
  EXPECT_EQ(r.bios.CursorRow(), 5);
  r.console.GotoXY(3, 2);
  EXPECT_EQ(r.bios.CursorColumn(), 12);
  EXPECT_EQ(r.bios.CursorRow(), 6);
  // Each pair lies one step past a different edge: column 12 of 11, row 5 of 4, then column 0 and
  // row 0. The cursor must stay at (3, 2) instead of being clamped to the edge.
  for (auto [x, y] : {std::pair{12, 1}, {1, 5}, {0, 1}, {1, 0}}) {
    r.console.GotoXY(x, y);
    EXPECT_EQ(r.console.WhereX(), 3) << x << "," << y;
    EXPECT_EQ(r.console.WhereY(), 2) << x << "," << y;
  }
  r.console.Window(5, 5, 4, 9);  // reversed: ignored
  EXPECT_EQ(r.console.WindowLeft(), 10);
  r.console.Window(1, 1, 80, 26);  // taller than the screen: ignored
  EXPECT_EQ(r.console.WindowBottom(), 8);
}

TEST(Console, WriteWrapsAtWindowEdgeAndScrollsOnLastRow) {
  ConsoleRig r;
  // Five columns by two rows: "abcde" fills the first row and "fgh" wraps to the second, leaving
  // two free cells there for "ij" to fill.
  r.console.Window(11, 3, 15, 4);
  r.console.SetTextAttr(0x1F);
  r.console.Write("abcdefgh");
  EXPECT_EQ(r.Cols(3, 10, 16), " abcde ");
  EXPECT_EQ(r.Cols(4, 10, 16), " fgh   ");
  r.console.Write("ij");  // filling the window's last cell scrolls at once
  EXPECT_EQ(r.Cols(3, 10, 16), " fghij ");
  EXPECT_EQ(r.Cols(4, 10, 16), "       ");
  EXPECT_EQ(r.console.WhereX(), 1);
  EXPECT_EQ(r.console.WhereY(), 2);
  r.console.Write("k");
  EXPECT_EQ(r.Cols(4, 11, 15), "k    ");
  // Column 12 lies right of the "k", so no write has touched it since the scroll and its attribute
  // can only come from the blanking of the row.
  EXPECT_EQ(r.memory.Attr(12, 4), 0x1F);  // the emptied row takes the current attribute
  EXPECT_EQ(r.Row(2), std::string(80, ' '));
  EXPECT_EQ(r.Row(5), std::string(80, ' '));
}

TEST(Console, ControlCharacters) {
  ConsoleRig r;
  r.console.Write("abc\rX");
  EXPECT_EQ(r.Cols(1, 1, 3), "Xbc");
  r.console.Write("\nY");  // line feed keeps the column
  EXPECT_EQ(r.Cols(2, 1, 3), " Y ");
  // Back space moves without erasing: from column 3 two steps lead to column 1, where "Z" replaces
  // the blank and the "Y" stays.
  r.console.Write("\b\bZ");
  EXPECT_EQ(r.Cols(2, 1, 3), "ZY ");
  EXPECT_EQ(r.terminal.Bells(), 0);
  r.console.Write("\r\b\b\a");  // back space stops at the window's edge; the bell shows nothing
  EXPECT_EQ(r.console.WhereX(), 1);
  EXPECT_EQ(r.Cols(2, 1, 3), "ZY ");
  EXPECT_EQ(r.terminal.Bells(), 1);  // but it is heard
}

TEST(Console, LineFeedOnLastScreenRowScrollsWholeScreen) {
  ConsoleRig r;
  r.console.Write("top");
  r.console.GotoXY(1, 25);
  r.console.Write("end\r\n");
  EXPECT_EQ(r.Cols(24, 1, 3), "end");
  EXPECT_EQ(r.Cols(1, 1, 3), "   ");
  EXPECT_EQ(r.console.WhereY(), 25);
  r.console.KeyPressed();  // presents, which hands the scroll to the terminal
  ASSERT_EQ(r.terminal.ScrollHints().size(), 1u);
  EXPECT_EQ(r.terminal.ScrollHints()[0].top, 1);
  EXPECT_EQ(r.terminal.ScrollHints()[0].bottom, 25);
  // A negative count stands for text moving up, here by one row over the whole screen.
  EXPECT_EQ(r.terminal.ScrollHints()[0].lines, -1);
}

TEST(Console, InsertAndDeleteLineMoveTheBandBelowTheCursor) {
  ConsoleRig r;
  // Row n holds the n-th letter in column 1, so a letter found later tells which row it came from:
  // C is row 3, X row 24, Y row 25.
  for (int row = 1; row <= 25; ++row) r.memory.SetCell(1, row, static_cast<std::uint8_t>('A' + row - 1), 0x07);
  r.console.Window(1, 2, 80, 24);
  r.console.SetTextAttr(0x30);
  r.console.GotoXY(1, 3);  // screen row 4
  r.console.InsLine();
  EXPECT_EQ(r.memory.Char(1, 3), 'C');
  EXPECT_EQ(r.memory.Char(1, 4), ' ');
  EXPECT_EQ(r.memory.Attr(1, 4), 0x30);
  EXPECT_EQ(r.memory.Char(1, 5), 'D');
  EXPECT_EQ(r.memory.Char(1, 24), 'W');  // X fell off the window's bottom
  EXPECT_EQ(r.memory.Char(1, 25), 'Y');  // outside the window: untouched
  // The first delete takes out the inserted blank and brings D back to row 4; the second removes D
  // itself. W therefore goes from row 24 to 22, and the two rows freed at the window's bottom are
  // blank.
  r.console.DelLine();
  r.console.DelLine();
  EXPECT_EQ(r.memory.Char(1, 4), 'E');
  EXPECT_EQ(r.memory.Char(1, 22), 'W');
  EXPECT_EQ(r.memory.Char(1, 23), ' ');
  EXPECT_EQ(r.memory.Char(1, 24), ' ');
  EXPECT_EQ(r.memory.Char(1, 25), 'Y');
}

TEST(Console, ClrScrBlanksWindowInCurrentAttribute) {
  ConsoleRig r;
  r.console.Write(std::string(80 * 3, '#'));
  // A window of four cells in the middle of a filled row, so a clear that runs too far on either
  // side would wipe a "#" at column 4 or 9.
  r.console.Window(5, 2, 8, 2);
  r.console.SetTextAttr(0x4E);
  r.console.ClrScr();
  EXPECT_EQ(r.Cols(2, 4, 9), "#    #");
  EXPECT_EQ(r.memory.Attr(5, 2), 0x4E);
  EXPECT_EQ(r.memory.Attr(9, 2), 0x07);
  EXPECT_EQ(r.bios.CursorColumn(), 5);
}

TEST(Console, TextColorKeepsBackgroundAndClearsBlink) {
  ConsoleRig r;
  r.console.SetTextAttr(0xC1);
  // 0xC1 is blink (0x80), background 4 and foreground 1. Keeping only the background bits, 0x40,
  // and adding colour 15 gives 0x4F.
  r.console.TextColor(15);
  EXPECT_EQ(r.console.TextAttr(), 0x4F);
}

TEST(Console, ExtendedKeyReadsAsZeroThenScanCode) {
  ConsoleRig r;
  r.terminal.PushKeys({Plain('a'), Extended(scan::kPgDn), Plain(0)});
  EXPECT_TRUE(r.console.KeyPressed());
  EXPECT_TRUE(r.console.KeyPressed());  // looking does not consume
  EXPECT_EQ(r.console.ReadKey(), 'a');
  EXPECT_EQ(r.console.ReadKey(), 0);
  EXPECT_TRUE(r.console.KeyPressed());  // the scan code is waiting
  EXPECT_EQ(r.console.ReadKey(), scan::kPgDn);
  EXPECT_EQ(r.console.ReadKey(), 0);  // Ctrl-2: 0, then scan code 3
  EXPECT_EQ(r.console.ReadKey(), 3);
  EXPECT_FALSE(r.console.KeyPressed());
  // The scripted terminal throws when asked for a key it does not have, where a real one would
  // block. The throw shows that no half of an extended key was left behind.
  EXPECT_THROW(r.console.ReadKey(), KeysExhausted);
}

TEST(Console, CtrlCEndsProcessWith255AfterRestoringTerminal) {
  // Ctrl-C has to act both when a key is read and when one is merely looked for, since KeyPressed
  // also takes the key from the terminal.
  for (bool lookFirst : {false, true}) {
    ConsoleRig r;
    std::vector<std::string> ran;
    // The handler notes the terminal's state at the moment it runs, which proves the order: the
    // terminal is restored first, then the exit handlers run.
    r.process.Exits().Install([&] { ran.push_back(r.terminal.Restored() ? "restored" : "not restored"); });
    r.terminal.PushKeys({Plain(plain::kCtrlC), Plain('x')});
    try {
      if (lookFirst)
        r.console.KeyPressed();
      else
        r.console.ReadKey();
      ADD_FAILURE() << "Ctrl-C did not end the process";
    } catch (const ProcessEnded& e) {
      EXPECT_EQ(e.code, 255);
    }
    EXPECT_TRUE(r.terminal.Restored());
    EXPECT_EQ(r.terminal.AfterRestore(), "^C\r\n");
    EXPECT_EQ(ran, std::vector<std::string>{"restored"});
  }
}

TEST(Console, ExtendedScanCode3IsNotCtrlBreak) {
  ConsoleRig r;
  // This key's second byte is 3, the same number as the Ctrl-C character. Only a plain 3 may end
  // the program, so a scan code handed out by ReadKey must not be taken for one.
  r.terminal.PushKey(Extended(scan::kCtrl2));
  EXPECT_EQ(r.console.ReadKey(), 0);
  EXPECT_EQ(r.console.ReadKey(), 3);
  EXPECT_FALSE(r.terminal.Restored());
}

TEST(Console, WaitsPresentTheCursorAndBlinkState) {
  struct Case {
    std::uint8_t start, end;
    bool visible, block;
  };
  for (const Case& c : {Case{6, 7, true, false}, Case{12, 13, true, false}, Case{0, 7, true, true},
                        Case{0x20, 0, false, false}, Case{0, 0, false, false}}) {
    ConsoleRig r;
    r.bios.SetCursorShape(c.start, c.end);
    r.bios.SetBlinking(false);
    r.console.GotoXY(7, 9);
    r.console.Delay(1);
    EXPECT_EQ(r.terminal.LastCursor().visible, c.visible) << int(c.start) << "-" << int(c.end);
    if (c.visible) {
      EXPECT_EQ(r.terminal.LastCursor().block, c.block) << int(c.start) << "-" << int(c.end);
    }
    EXPECT_EQ(r.terminal.LastCursor().col, 7);
    EXPECT_EQ(r.terminal.LastCursor().row, 9);
    EXPECT_FALSE(r.terminal.LastBlinking());
  }
}

// Work that waits for the screen runs once, after the screen is presented at the next
// wait, and what it draws is presented before the wait goes on.
TEST(Console, WorkAfterTheScreenIsShownRunsOnceAndWhatItDrawsGoesOutAtOnce) {
  ConsoleRig r;
  // Starting at -1 keeps "never ran" apart from "ran before anything was presented", which would
  // give 0.
  int runs = 0, presentedBefore = -1;
  r.console.AfterScreenShown([&] {
    ++runs;
    presentedBefore = r.terminal.Presentations();
    r.console.Write("x");
  });
  r.console.Write("ab");
  EXPECT_EQ(runs, 0);
  r.terminal.PushKey(Plain('a'));
  r.terminal.PushKey(Plain('b'));
  EXPECT_EQ(r.console.ReadKey(), 'a');
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(presentedBefore, 1);
  // The first presentation shows "ab"; the work then draws "x", which needs a second one within
  // the same ReadKey, even though a key was already waiting.
  EXPECT_EQ(r.terminal.Presentations(), 2);
  EXPECT_EQ(r.Cols(1, 1, 3), "abx");
  EXPECT_EQ(r.console.ReadKey(), 'b');
  EXPECT_EQ(runs, 1);
}

TEST(Console, DelayWaitsOnTheClockAndIdleNeverBlocksOnAKeyAlreadyTaken) {
  ConsoleRig r;
  r.console.Delay(1500);
  EXPECT_EQ(r.clock.NowMs(), 1500u);
  EXPECT_EQ(r.terminal.Presentations(), 1);
  r.terminal.PushKey(Plain('q'));
  ASSERT_TRUE(r.console.KeyPressed());  // the key now sits in the console, not the terminal
  EXPECT_NO_THROW(r.console.Idle());    // a blocking wait here would exhaust the script
  EXPECT_EQ(r.console.ReadKey(), 'q');
  // With the key read, Idle turns to the terminal again, and its empty script throws.
  EXPECT_THROW(r.console.Idle(), KeysExhausted);
}

// The idle call's wait: bounded on a terminal that wakes while idle, unbounded on one
// whose waits are all for keys.
TEST(Console, IdleWaitsForAKeyAloneWhereTheTerminalAsksNoWakeUps) {
  // A terminal that notes the timeout of each wait and reports no key, so that Idle returns and
  // its choice of timeout can be examined.
  struct Recording final : Terminal {
    explicit Recording(bool wakes) : wakes(wakes) {}
    int Rows() const override { return 25; }
    int Columns() const override { return 80; }
    bool HasColours() const override { return true; }
    void Present(TextMemory&, const CursorView&, bool) override {}
    bool WaitKey(int timeoutMs) override {
      waits.push_back(timeoutMs);
      return false;
    }
    bool WakesWhileIdle() const override { return wakes; }
    PcKey TakeKey() override { return Plain(0); }
    void Bell() override {}
    void Suspend() override {}
    void Resume() override {}
    void ShowNormal(std::string_view, bool) override {}
    PcKey WaitKeyNormal() override { return Plain(0); }
    void Restore() override {}
    void EmergencyRestore() noexcept override {}
    void WriteAfterRestore(std::string_view) override {}
    bool wakes;
    std::vector<int> waits;
  };
  for (const bool wakes : {true, false}) {
    Recording terminal(wakes);
    TextMemory memory{25};
    VideoBios bios;
    FakeClock clock;
    TestProcess process;
    Console console{memory, bios, terminal, clock, process};
    console.Idle();
    ASSERT_EQ(terminal.waits.size(), 1u);
    // A positive timeout is a limited wait; a negative one waits for a key without limit.
    if (wakes) {
      EXPECT_GT(terminal.waits[0], 0);
    } else {
      EXPECT_LT(terminal.waits[0], 0);
    }
  }
}

TEST(Console, SetTextModeClearsScreenAndResetsWindow) {
  ConsoleRig r;
  r.console.Write("text");
  r.console.Window(3, 3, 10, 10);
  // Blinking is switched off and the window narrowed beforehand, so the checks below can only pass
  // if SetTextMode itself resets both.
  r.bios.SetBlinking(false);
  r.console.SetTextMode(3);
  EXPECT_EQ(r.Row(1), std::string(80, ' '));
  EXPECT_EQ(r.console.WindowLeft(), 1);
  EXPECT_EQ(r.console.WindowBottom(), 25);
  EXPECT_EQ(r.bios.GetVideoMode(), 3);
  EXPECT_TRUE(r.bios.Blinking());
}

}  // namespace
}  // namespace lectern
