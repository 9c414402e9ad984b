// The real terminal: text memory presented through ncursesw, keys read from the
// terminal's bytes by the key decoder (ncurses' own key reading is never used, so that
// Esc, Alt-letters and the modified keys are decoded the same on every terminal).
#pragma once

#include <termios.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/posix/key_table.h"
#include "pc/terminal.h"

namespace lectern {

// How the PC's 16 colours reach the terminal.
enum class ColourDepth : std::uint8_t {
  kSixteen,     // the terminal's 16 ANSI colours
  kEight,       // 8 colours; a bright foreground is shown bold, a bright background dark
                // (the nearest other colour where that would hide the text)
  kMonochrome,  // attributes only, the way a monochrome adapter shows them
};

// The depth a terminal offers with its numbers of colours and colour pairs (terminfo's
// colors and pairs; 256-colour terminals show the PC's colours as their first sixteen).
ColourDepth DepthFor(int colours, int pairs);

// What a cell looks like on the terminal: ANSI colours (-1 in monochrome) and
// attribute flags. Kept apart from ncurses so that the mapping can be tested alone.
struct CellLook {
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool underline = false;
  bool reverse = false;
  bool blink = false;
  bool blank = false;  // nothing of the character shows (foreground equals background)
  friend bool operator==(const CellLook&, const CellLook&) = default;
};

// The look of a PC attribute. blinking: bit 7 blinks; otherwise it brightens the
// background. In colour, a cell whose foreground and background differ never shows
// them as one colour, at any depth.
CellLook LookOf(std::uint8_t attr, bool blinking, ColourDepth depth);

// The character shown for a code page 437 code whose glyph the locale cannot show, and
// for which no line-drawing character stands in: an ASCII look-alike.
char AsciiFallback(std::uint8_t code);

class NcursesTerminal final : public Terminal {
 public:
  // Takes the terminal on the given descriptors (both must be the terminal). nullptr,
  // with a one-line reason in error, when the terminal cannot be used.
  static std::unique_ptr<NcursesTerminal> Open(int inFd, int outFd, std::string& error);
  ~NcursesTerminal() override;

  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  int Rows() const override { return rows_; }
  bool HasColours() const override { return depth_ != ColourDepth::kMonochrome; }
  void Present(TextMemory& memory, const CursorView& cursor, bool blinking) override;
  bool WaitKey(int timeoutMs) override;
  PcKey TakeKey() override;
  void Bell() override;
  void Suspend() override;
  void Resume() override;
  void ShowNormal(std::string_view text, bool clearFirst) override;
  PcKey WaitKeyNormal() override;
  void Restore() override;
  void EmergencyRestore() noexcept override;
  void WriteAfterRestore(std::string_view text) override;

  int Columns() const override { return columns_; }
  ColourDepth Depth() const { return depth_; }

  // A descriptor the key wait watches besides the terminal (a signal handler's
  // self-pipe); when it becomes readable, handler runs and may end the process.
  void WatchDescriptor(int fd, std::function<void()> handler);
  // The terminal window was resized (SIGWINCH): takes its new size from the kernel. A
  // key wait under way then returns, so that the caller sees the size at once.
  void FollowSize();
  // Runs when the terminal's input ends (the terminal hung up). Without a handler,
  // input is no longer read and waits only time out.
  void OnHangup(std::function<void()> handler) { onHangup_ = std::move(handler); }

 private:
  NcursesTerminal() = default;

  enum State : int { kActive, kSuspended, kClosed };

  bool Setup(int inFd, int outFd, std::string& error);
  void SetupColours(bool wanted);
  void SetupGlyphs();
  void ApplyScroll(const ScrollHint& hint, int shownRows);
  // The cursor as a screen of rows shows it: its shape (0 hidden or off the screen, 1
  // normal, 2 tall) and its place (row * 256 + column, 0 when hidden).
  int CursorShape(const CursorView& cursor, int rows) const;
  int CursorPlace(const CursorView& cursor, int rows) const;
  void DrawCell(int col, int row, std::uint8_t ch, std::uint8_t attr, bool blinking);
  short PairFor(int foreground, int background);
  void PutString(const char* s);
  // Text for the normal screen: code page 437 as the screen's glyphs in the locale's
  // encoding, line ends (13, 10) kept.
  std::string NormalText(std::string_view text) const;
  void CheckWatched();

  int inFd_ = -1;
  int outFd_ = -1;
  struct termios savedModes_ {};
  volatile std::sig_atomic_t state_ = kClosed;
  void* screen_ = nullptr;        // SCREEN*, kept opaque to keep curses' macros out of callers
  std::FILE* outFile_ = nullptr;  // ncurses' own handles on the terminal
  std::FILE* inFile_ = nullptr;
  int rows_ = 0;
  int columns_ = 0;
  bool xtermLike_ = false;
  ColourDepth depth_ = ColourDepth::kMonochrome;
  std::array<short, 256> pairs_{};  // ANSI foreground * 16 + background -> pair, 0: none yet
  int nextPair_ = 1;

  // Glyph of each code: the character to send and the extra attribute (the line-drawing
  // set) it needs.
  struct Glyph {
    wchar_t ch;
    unsigned long extra;
  };
  std::array<Glyph, 256> glyphs_{};

  // What the terminal shows, as attribute << 8 | character; kUnknown forces a redraw.
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
  std::vector<std::uint32_t> shown_;
  int shownRows_ = 0;
  int shownLines_ = 0, shownCols_ = 0;  // the terminal size the shadow was drawn for
  bool shownBlinking_ = false;
  int cursorShape_ = -1;
  bool redrawing_ = false;
  // The text memory and the cursor place as last presented.
  std::vector<std::uint8_t> presentedBytes_;
  int presentedCursorAt_ = -1;

  KeyDecoder decoder_{std::vector<KeySequence>{}};
  std::optional<KeyFamily> tableFamily_;  // the decoder's table is still to be built
  bool inputOpen_ = true;
  bool resized_ = false;  // FollowSize ran during the current key wait
  int watchedFd_ = -1;
  std::function<void()> onWatched_;
  std::function<void()> onHangup_;

  // Written after endwin whenever the terminal is handed back: the reader's own modes.
  std::string handBack_;
  // Written when the terminal is given back for good after the viewer drew on it, on a
  // terminal without an alternate screen: a clear screen. Empty where there is one.
  std::array<char, 32> clear_{};
  std::size_t clearLength_ = 0;
  // Written by EmergencyRestore: precomputed, since a signal handler may not build it.
  std::array<char, 256> emergency_{};
  std::size_t emergencyLength_ = 0;
};

}  // namespace lectern
