// The text console over text memory and the terminal.
#include "pc/console.h"

#include <utility>

namespace lectern {

namespace {

// How long one idle call waits for input: long enough to use no processor time
// worth measuring, short enough that nothing the caller polls for feels late.
constexpr int kIdleWaitMs = 250;

bool IsTextMode(std::uint8_t mode) { return mode <= 3 || mode == 7; }

}  // namespace

Console::Console(TextMemory& memory, VideoBios& bios, Terminal& terminal, Clock& clock, Process& process)
    : memory_(memory), bios_(bios), terminal_(terminal), clock_(clock), process_(process), winY2_(memory.Rows()) {
  // Modes 0 to 3 and 7 are left as they are, with their screen contents; any other mode is
  // replaced by mode 3.
  if (!IsTextMode(bios_.GetVideoMode())) SetTextMode(3);
  // Writing goes on in the colours found under the cursor, less the blink bit: 0x9F gives 0x1F.
  textAttr_ = static_cast<std::uint8_t>(memory_.Attr(bios_.CursorColumn(), bios_.CursorRow()) & 0x7F);
}

void Console::SetTextMode(std::uint8_t mode) {
  // A BIOS mode set clears the screen, homes the cursor, gives the mode's usual
  // cursor shape and turns blinking back on.
  bios_.SetVideoMode(mode);
  memory_.Resize(memory_.Rows());
  bios_.SetCursorPosition(1, 1);
  if (mode == 7)
    bios_.SetCursorShape(11, 12);
  else
    bios_.SetCursorShape(6, 7);
  bios_.SetBlinking(true);
  winX1_ = 1;
  winY1_ = 1;
  winX2_ = TextMemory::kColumns;
  winY2_ = memory_.Rows();
}

// The window and cursor are reset too, because their old rows may lie past the new last row.
void Console::FollowTerminalHeight() {
  memory_.Resize(terminal_.Rows());
  bios_.SetCursorPosition(1, 1);
  winX1_ = 1;
  winY1_ = 1;
  winX2_ = TextMemory::kColumns;
  winY2_ = memory_.Rows();
}

void Console::Window(int x1, int y1, int x2, int y2) {
  // A window that doesn't fit is ignored whole: the old edges and the cursor stay.
  if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > TextMemory::kColumns || y2 > memory_.Rows()) return;
  winX1_ = x1;
  winY1_ = y1;
  winX2_ = x2;
  winY2_ = y2;
  // This must follow the new edges, as GotoXY counts from them.
  GotoXY(1, 1);
}

void Console::GotoXY(int x, int y) {
  // Positions count from 1 inside the window: with winX1_ at 10, x = 3 is screen column 12. A
  // target outside the window leaves the cursor where it was.
  const int col = winX1_ + x - 1;
  const int row = winY1_ + y - 1;
  if (x < 1 || y < 1 || col > winX2_ || row > winY2_) return;
  bios_.SetCursorPosition(col, row);
}

int Console::WhereX() const { return bios_.CursorColumn() - winX1_ + 1; }
int Console::WhereY() const { return bios_.CursorRow() - winY1_ + 1; }

void Console::TextColor(std::uint8_t foreground) {
  // The mask keeps the background and drops blinking: 0x1F with foreground 14 becomes 0x1E.
  textAttr_ = static_cast<std::uint8_t>((textAttr_ & 0x70) | (foreground & 0x0F));
}

void Console::LineFeed() {
  const int row = bios_.CursorRow();
  // On the window's last row the text scrolls up instead of the cursor moving down. The column is
  // kept; returning to the left edge is character 13's work.
  if (row >= winY2_) {
    memory_.ScrollBand(winX1_, winY1_, winX2_, winY2_, false, textAttr_);
    bios_.SetCursorPosition(bios_.CursorColumn(), winY2_);
  } else {
    bios_.SetCursorPosition(bios_.CursorColumn(), row + 1);
  }
}

void Console::WriteChar(std::uint8_t ch) {
  switch (ch) {
    case 7:  // the bell: heard, not shown
      terminal_.Bell();
      return;
    case 8:
      if (bios_.CursorColumn() > winX1_) bios_.SetCursorPosition(bios_.CursorColumn() - 1, bios_.CursorRow());
      return;
    case 10: LineFeed(); return;
    case 13: bios_.SetCursorPosition(winX1_, bios_.CursorRow()); return;
    default: break;
  }
  const int col = bios_.CursorColumn();
  memory_.SetCell(col, bios_.CursorRow(), ch, textAttr_);
  // The wrap comes right after the last column is filled, so a character written in the bottom
  // right cell scrolls the window at once.
  if (col >= winX2_) {
    bios_.SetCursorPosition(winX1_, bios_.CursorRow());
    LineFeed();
  } else {
    bios_.SetCursorPosition(col + 1, bios_.CursorRow());
  }
}

void Console::Write(std::string_view text) {
  for (char c : text) WriteChar(static_cast<std::uint8_t>(c));
}

void Console::ClrScr() {
  for (int row = winY1_; row <= winY2_; ++row)
    for (int col = winX1_; col <= winX2_; ++col) memory_.SetCell(col, row, ' ', textAttr_);
  bios_.SetCursorPosition(winX1_, winY1_);
}

// The band starts at the cursor's row, so the window's rows above it don't move.
void Console::InsLine() { memory_.ScrollBand(winX1_, bios_.CursorRow(), winX2_, winY2_, true, textAttr_); }

void Console::DelLine() { memory_.ScrollBand(winX1_, bios_.CursorRow(), winX2_, winY2_, false, textAttr_); }

void Console::Present() {
  PresentNow();
  if (!afterShown_) return;
  const std::function<void()> task = std::move(afterShown_);
  // Cleared before the task runs, so that a task which itself calls Present isn't started again,
  // and one that sets a new task has it kept for the next call.
  afterShown_ = nullptr;
  task();
  // Shows what the task has drawn.
  PresentNow();
}

void Console::PresentNow() {
  CursorView view;
  view.col = bios_.CursorColumn();
  view.row = bios_.CursorRow();
  const bool onScreen =
      view.col >= 1 && view.col <= TextMemory::kColumns && view.row >= 1 && view.row <= memory_.Rows();
  view.visible = onScreen && !bios_.CursorHidden();
  // An underline covers the last line or two of the cell; anything taller reads as a block.
  view.block = bios_.CursorEnd() >= (bios_.CursorStart() & 0x1F) + 3;
  terminal_.Present(memory_, view, bios_.Blinking());
}

void Console::CtrlBreak() {
  // The terminal is restored first, so that ^C lands on the ordinary screen and not on the
  // viewer's.
  terminal_.Restore();
  terminal_.WriteAfterRestore("^C\r\n");
  process_.Exit(255);
}

void Console::TakeAhead() {
  PcKey key = terminal_.TakeKey();
  // Ctrl-2 on a PC keyboard reads as 0 and then scan code 3.
  if (!key.extended && key.code == 0) key = Extended(scan::kCtrl2);
  // Checked as the key is taken in, so Ctrl-C works even while a caller only polls KeyPressed and
  // never reads.
  if (!key.extended && key.code == plain::kCtrlC) CtrlBreak();
  ahead_ = key;
}

void Console::WaitKeyNormal() {
  const PcKey key = terminal_.WaitKeyNormal();
  if (!key.extended && key.code == plain::kCtrlC) CtrlBreak();
}

bool Console::KeyPressed() {
  Present();
  if (pendingScan_ || ahead_) return true;
  // A wait of 0 only looks. The key found is held in ahead_ for the next ReadKey, so polling loses
  // nothing.
  if (!terminal_.WaitKey(0)) return false;
  TakeAhead();
  return true;
}

// An extended key takes two calls: the first returns 0, the second its scan code. Ctrl-2 thus
// reads as 0, then scan::kCtrl2. Callers must make the second call, or the scan code is taken for
// the next key.
std::uint8_t Console::ReadKey() {
  if (pendingScan_) {
    pendingScan_ = false;
    return scanCode_;
  }
  if (!ahead_) {
    Present();
    while (!terminal_.WaitKey(-1)) Present();
    TakeAhead();
  }
  const PcKey key = *ahead_;
  ahead_.reset();
  if (key.extended) {
    pendingScan_ = true;
    scanCode_ = key.code;
    return 0;
  }
  return key.code;
}

void Console::Idle() {
  Present();
  // A key already held here would not wake the terminal's wait, so it ends the idling at once.
  if (pendingScan_ || ahead_) return;
  (void)terminal_.WaitKey(terminal_.WakesWhileIdle() ? kIdleWaitMs : -1);
}

void Console::Delay(int ms) {
  // Drawn before the sleep, or the reader would see the change only after it.
  Present();
  clock_.SleepMs(ms);
}

}  // namespace lectern
