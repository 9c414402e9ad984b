// The terminal the PC's screen and keyboard are shown on. Each host has its own (an
// terminal driven from its terminfo entry, the web page's grid); the tests have one with scripted keys.
#pragma once

#include <string_view>

#include "pc/keys.h"
#include "pc/text_memory.h"

namespace lectern {

// The smallest screen the viewer draws on.
constexpr int kMinimumColumns = 80;
constexpr int kMinimumRows = 24;

struct CursorView {
  int col = 1;
  int row = 1;
  bool visible = false;
  bool block = false;  // a tall cursor shape (start line well above the end line)
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // The terminal's size now: rows and columns. It may change while the program runs
  // (the window is resized); the real backend refuses to start below 80x24.
  virtual int Rows() const = 0;
  virtual int Columns() const = 0;
  // False when the terminal shows no colours: the display is then monochrome.
  virtual bool HasColours() const = 0;

  // Makes the terminal show text memory and the cursor: one batched update, only
  // changed cells sent. blinking: attribute bit 7 blinks instead of brightening the
  // background. Called by the console whenever the program waits.
  virtual void Present(TextMemory& memory, const CursorView& cursor, bool blinking) = 0;

  // Waits at most timeoutMs (negative: without limit) until a decoded key is ready;
  // true when one is. A wait of 0 only looks. Never busy-waits.
  virtual bool WaitKey(int timeoutMs) = 0;
  // Whether the console's idle call should come back now and then without a key, so that
  // its caller can look at whatever else it polls for. A terminal whose waits are all for
  // keys (the web page's, where a wake-up would be a timer for nothing) says no.
  virtual bool WakesWhileIdle() const { return true; }
  // The next key; call only after WaitKey returned true.
  virtual PcKey TakeKey() = 0;
  // The program starts (true) or stops (false) reading a line of typed text. A terminal
  // whose keyboard comes up only when asked for (a touch screen's, in the web page)
  // brings it up for the line; elsewhere there is nothing to do.
  virtual void LineInput(bool /*reading*/) {}

  // Sounds the terminal's bell (the console's character 7).
  virtual void Bell() = 0;

  // Hands the terminal back in its normal mode (for a child program) and takes it again.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // While suspended: text on the normal screen (code page 437, shown as the screen's
  // glyphs; 13 and 10 end lines. clearFirst: cleared, cursor home first), and a wait for
  // one key there that leaves the screen as it is (so that a child's output stays in view
  // until the reader has seen it). The key comes back (Plain(0) when none can be read);
  // Ctrl-C is a key there too.
  virtual void ShowNormal(std::string_view text, bool clearFirst) = 0;
  virtual PcKey WaitKeyNormal() = 0;
  // Gives the terminal back for good; safe to call more than once.
  virtual void Restore() = 0;
  // Restore from a fatal signal handler: async-signal-safe calls only.
  virtual void EmergencyRestore() noexcept = 0;
  // Text for the normal screen after Restore (the "^C" of Ctrl-Break).
  virtual void WriteAfterRestore(std::string_view text) = 0;
};

}  // namespace lectern
