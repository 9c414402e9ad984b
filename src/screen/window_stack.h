// Framed windows laid over the screen and taken away again, the screen and cursor
// restored exactly; rectangle copies, ReadChar, FillRect and the cursor operations.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pc/console.h"
#include "screen/screen.h"

namespace lectern {

struct CursorState {
  int column = 1;
  int row = 1;
  std::uint8_t start = 0;
  std::uint8_t end = 0;
};

class WindowStack {
 public:
  static constexpr int kMaxWindows = 10;

  WindowStack(Screen& screen, Console& console);

  // Saves the rectangle and the cursor, then draws FramedBox over it. false (nothing
  // saved or drawn) when ten windows are already open.
  bool OpenWindow(int x1, int y1, int x2, int y2, unsigned fg, unsigned bg, int style);
  // Restores the newest window's cells and cursor; nothing when none is open.
  void CloseWindow();
  int Depth() const { return static_cast<int>(windows_.size()); }

  void SaveRect(int x1, int y1, int x2, int y2, std::vector<std::uint8_t>& buffer) const;
  void RestoreRect(int x1, int y1, int x2, int y2, const std::vector<std::uint8_t>& buffer);
  std::uint8_t ReadChar(int column, int row) const;
  void FillRect(int x1, int y1, int x2, int y2, unsigned fg, unsigned bg, std::uint8_t ch);

  // Cursor.
  void MoveCursor(int column, int row);
  int CursorColumn() const;
  int CursorRow() const;
  CursorState GetCursor() const;
  void SetCursorPos(int column, int row);
  void SetCursorShape(std::uint8_t start, std::uint8_t end);
  void CursorOn();
  void CursorOff();
  std::uint8_t CursorStartLine() const { return cursorStartLine_; }

 private:
  struct Window {
    int x1, y1, x2, y2;
    CursorState cursor;
    std::vector<std::uint8_t> cells;
  };

  Screen& screen_;
  Console& console_;
  std::vector<Window> windows_;
  std::uint8_t cursorStartLine_ = 6;
};

}  // namespace lectern
