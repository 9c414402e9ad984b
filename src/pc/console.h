// The run-time's text console over text memory: output window, cursor, text attribute,
// teletype output, insert/delete line, and keys in the 0-then-scan-code convention.
// Every wait presents text memory on the terminal first. Ctrl-C (code 3) while keys are
// read or looked at plays Ctrl-Break: terminal restored, "^C" and a line end written,
// exit handlers run, exit code 255.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "pc/clock.h"
#include "pc/process.h"
#include "pc/terminal.h"
#include "pc/text_memory.h"
#include "pc/video_bios.h"

namespace lectern {

class Console {
 public:
  Console(TextMemory& memory, VideoBios& bios, Terminal& terminal, Clock& clock, Process& process);

  TextMemory& Memory() { return memory_; }
  VideoBios& Bios() { return bios_; }
  Terminal& Term() { return terminal_; }
  Clock& Time() { return clock_; }

  // Text mode switch, as the BIOS does it: screen cleared, cursor home in the mode's
  // usual shape, blinking on; the window becomes the whole screen. The screen keeps the
  // terminal's height whatever the mode.
  void SetTextMode(std::uint8_t mode);

  // The terminal's height changed: text memory takes it (cleared, as a mode switch
  // clears it), the window becomes the whole screen and the cursor goes home.
  void FollowTerminalHeight();

  // Output window, 1-based screen coordinates; invalid rectangles are ignored.
  void Window(int x1, int y1, int x2, int y2);
  int WindowLeft() const { return winX1_; }
  int WindowTop() const { return winY1_; }
  int WindowRight() const { return winX2_; }
  int WindowBottom() const { return winY2_; }

  // Cursor, relative to the window; a position outside the window is ignored.
  void GotoXY(int x, int y);
  int WhereX() const;
  int WhereY() const;

  // Current text attribute. At start-up: the attribute of the cell under the cursor
  // with bit 7 cleared.
  std::uint8_t TextAttr() const { return textAttr_; }
  void SetTextAttr(std::uint8_t attr) { textAttr_ = attr; }
  // Sets only the foreground: keeps background bits 4-6, clears bit 7.
  void TextColor(std::uint8_t foreground);

  // Teletype output at the cursor in the current attribute: wraps at the window's right
  // edge, scrolls the window on its last row; 13 returns, 10 feeds a line, 7 rings the
  // bell (not shown), 8 backs up one column.
  void Write(std::string_view text);
  void WriteChar(std::uint8_t ch);

  void ClrScr();
  // At the cursor row of the window.
  void InsLine();
  void DelLine();

  // Key waiting (does not consume) and key reading (extended: 0, then the scan code).
  bool KeyPressed();
  std::uint8_t ReadKey();
  // The DOS idle call: waits a while for input without using the processor.
  void Idle();
  void Delay(int ms);
  // While the terminal is handed over (suspended): one key on the normal screen, which
  // is discarded; Ctrl-C there plays Ctrl-Break as at every other key wait.
  void WaitKeyNormal();

  // Work that the screen need not wait for: task runs once, as soon as the screen has
  // next been brought up to date (at the next wait), and what it changes on the screen
  // goes out at once.
  void AfterScreenShown(std::function<void()> task) { afterShown_ = std::move(task); }

 private:
  // The screen brought up to date, then the task waiting for that, if any.
  void Present();
  void PresentNow();
  // Terminal restored, "^C" and a line end, exit handlers, exit code 255.
  void CtrlBreak();
  // Takes a key from the terminal into the look-ahead, playing Ctrl-Break on code 3.
  void TakeAhead();
  void LineFeed();

  TextMemory& memory_;
  VideoBios& bios_;
  Terminal& terminal_;
  Clock& clock_;
  Process& process_;
  int winX1_ = 1, winY1_ = 1, winX2_ = TextMemory::kColumns, winY2_;
  std::uint8_t textAttr_ = 0x07;
  // A key KeyPressed had to take from the terminal to look at it.
  std::optional<PcKey> ahead_;
  bool pendingScan_ = false;
  std::uint8_t scanCode_ = 0;
  std::function<void()> afterShown_;
};

}  // namespace lectern
