// The window stack and the cell and cursor services around it.
#include "screen/window_stack.h"

#include <cstddef>

namespace lectern {

// Opens framed windows over the screen and puts back what they covered. OpenWindow stores the
// rectangle's bytes and the cursor before drawing, and CloseWindow undoes the newest window, so
// overlapping windows come off in reverse order. SaveRect and RestoreRect work on text memory
// directly, while the cursor is saved from and restored to the BIOS. The cursor's start line is
// chosen at construction from the screen's segment.
WindowStack::WindowStack(Screen& screen, Console& console)
    : screen_(screen), console_(console), cursorStartLine_(screen.ScreenSegment() == 0xB000 ? 12 : 6) {}

bool WindowStack::OpenWindow(int x1, int y1, int x2, int y2, unsigned fg, unsigned bg, int style) {
  if (Depth() >= kMaxWindows) return false;
  Window window{x1, y1, x2, y2, GetCursor(), {}};
  // Has to come before FramedBox, which overwrites these cells.
  SaveRect(x1, y1, x2, y2, window.cells);
  windows_.push_back(std::move(window));
  screen_.FramedBox(x1, y1, x2, y2, fg, bg, style);
  return true;
}

void WindowStack::CloseWindow() {
  if (windows_.empty()) return;
  // A reference into the stack, so the pop has to come last.
  const Window& window = windows_.back();
  RestoreRect(window.x1, window.y1, window.x2, window.y2, window.cells);
  SetCursorPos(window.cursor.column, window.cursor.row);
  SetCursorShape(window.cursor.start, window.cursor.end);
  windows_.pop_back();
}

void WindowStack::SaveRect(int x1, int y1, int x2, int y2, std::vector<std::uint8_t>& buffer) const {
  buffer.clear();
  if (x1 > x2 || y1 > y2) return;
  const int width = x2 - x1 + 1;
  const TextMemory& memory = screen_.Memory();
  // Two bytes per cell, row after row: 3 columns by 2 rows take 12 bytes.
  buffer.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(y2 - y1 + 1) * 2);
  for (int y = y1; y <= y2; ++y) {
    const std::ptrdiff_t at = TextMemory::Offset(x1, y);
    // A position before the start of text memory is stored as 0 rather than skipped, which keeps
    // the buffer in step with RestoreRect.
    for (std::ptrdiff_t i = 0; i < width * 2; ++i)
      buffer.push_back(at + i >= 0 ? memory.Byte(static_cast<std::size_t>(at + i)) : 0);
  }
}

void WindowStack::RestoreRect(int x1, int y1, int x2, int y2, const std::vector<std::uint8_t>& buffer) {
  if (x1 > x2 || y1 > y2) return;
  const int width = x2 - x1 + 1;
  TextMemory& memory = screen_.Memory();
  std::size_t from = 0;
  for (int y = y1; y <= y2; ++y) {
    const std::ptrdiff_t at = TextMemory::Offset(x1, y);
    // The buffer index advances even when a byte is not written, matching the zeros SaveRect
    // stored. The rectangle must have the saved one's width, or the rows shift; a short buffer
    // ends the copy early.
    for (std::ptrdiff_t i = 0; i < width * 2 && from < buffer.size(); ++i, ++from)
      if (at + i >= 0) memory.SetByte(static_cast<std::size_t>(at + i), buffer[from]);
  }
}

std::uint8_t WindowStack::ReadChar(int column, int row) const {
  const std::ptrdiff_t at = TextMemory::Offset(column, row);
  return at >= 0 ? screen_.Memory().Byte(static_cast<std::size_t>(at)) : 0;
}

void WindowStack::FillRect(int x1, int y1, int x2, int y2, unsigned fg, unsigned bg, std::uint8_t ch) {
  screen_.PaintRect(x1, y1, x2, y2, fg, bg);
  const ShortString run = RepeatChar(x2 - x1 + 1, ch);
  for (int y = y1; y <= y2; ++y) screen_.WriteChars(x1, y, run);
}

void WindowStack::MoveCursor(int column, int row) { console_.GotoXY(column, row); }
int WindowStack::CursorColumn() const { return console_.WhereX(); }
int WindowStack::CursorRow() const { return console_.WhereY(); }

CursorState WindowStack::GetCursor() const {
  const VideoBios& bios = screen_.Bios();
  CursorState state;
  state.column = bios.CursorColumn();
  state.row = bios.CursorRow();
  // Only the low four bits of each scan line are kept, so a cursor hidden by bit 5
  // comes back as 0/0 and is restored hidden; a shape hidden some other way is
  // recorded as hidden too rather than coming back visible.
  if (bios.CursorHidden()) {
    state.start = 0;
    state.end = 0;
  } else {
    state.start = bios.CursorStart() & 0x0F;
    state.end = bios.CursorEnd() & 0x0F;
  }
  return state;
}

// Goes to the BIOS, where GetCursor reads the position that CloseWindow puts back; MoveCursor goes
// through the console instead.
void WindowStack::SetCursorPos(int column, int row) { screen_.Bios().SetCursorPosition(column, row); }

void WindowStack::SetCursorShape(std::uint8_t start, std::uint8_t end) {
  // GetCursor records a hidden cursor as 0/0, and a start line of 0x20 has the bit that hides it
  // again.
  if (start == 0 && end == 0)
    screen_.Bios().SetCursorShape(0x20, 0x00);
  else
    screen_.Bios().SetCursorShape(start, end);
}

void WindowStack::CursorOn() { SetCursorShape(cursorStartLine_, screen_.ScreenSegment() == 0xB000 ? 13 : 7); }

void WindowStack::CursorOff() { SetCursorShape(0, 0); }

}  // namespace lectern
