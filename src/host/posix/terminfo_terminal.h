// The real terminal: text memory presented by a writer of the program's own that takes
// every control string from the terminal's terminfo entry and sends, once per
// presentation and in one write, only what changed; keys read from the terminal's bytes
// by the key decoder, so that Esc, Alt-letters and the modified keys are decoded the same
// on every terminal.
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
// attribute flags. Kept apart from the writer so that the mapping can be tested alone.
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

class TerminfoTerminal final : public Terminal {
 public:
  // Takes the terminal on the given descriptors (both must be the terminal). nullptr,
  // with a one-line reason in error, when the terminal cannot be used.
  static std::unique_ptr<TerminfoTerminal> Open(int inFd, int outFd, std::string& error);
  ~TerminfoTerminal() override;

  TerminfoTerminal(const TerminfoTerminal&) = delete;
  TerminfoTerminal& operator=(const TerminfoTerminal&) = delete;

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
  // key wait under way then returns, so that the caller sees the size at once; the next
  // presentation draws the whole screen anew.
  void FollowSize();
  // Stops the process as a job (SIGTSTP at its default), with the terminal handed back
  // while it is stopped if the viewer had it, and taken again when it goes on; the key
  // wait under way then returns, and the next presentation draws it all.
  void StopAsJob();
  // Runs when the terminal's input ends (the terminal hung up). Without a handler,
  // input is no longer read and waits only time out.
  void OnHangup(std::function<void()> handler) { onHangup_ = std::move(handler); }

 private:
  TerminfoTerminal() = default;

  enum State : int { kActive, kSuspended, kClosed };

  // The control strings this writer uses, from the terminfo entry without padding;
  // empty where the entry has none. Parameterised ones are filled in as they are sent.
  struct Strings {
    std::string cup, cr, home, hpa, vpa, cud1, cuu1, cuf1, cub1, cud, cuu, cuf, cub;
    std::string el, ech, clear, csr, ind, ri, indn, rin, il1, dl1, il, dl;
    std::string sgr0, bold, smul, rev, blink, setaf, setab, setf, setb, op;
    std::string smacs, rmacs, enacs, civis, cnorm, cvvis, bel, flash, smcup, rmcup;
    std::string smam, rmam, ich1, ich, smir, rmir;
    bool am = false, xenl = false, bce = false, msgr = false;
  };
  // What the next character written would look like. A colour of kUnknownColour (after
  // sgr0, whose effect on colours terminfo does not say) is sent again before use.
  static constexpr int kUnknownColour = -2;
  struct Pen {
    int foreground = kUnknownColour;
    int background = kUnknownColour;
    bool bold = false, underline = false, reverse = false, blink = false, altCharset = false;
    bool known = false;  // false: nothing of it is known (at the start, after a child ran)
  };
  // A code page 437 code as sent: its bytes in the locale's encoding, or the terminal's
  // line-drawing character (altCharset).
  struct Glyph {
    std::array<char, 7> bytes{};
    std::uint8_t length = 0;
    bool altCharset = false;
  };

  bool Setup(int inFd, int outFd, std::string& error);
  void LoadStrings();
  void SetupColours(bool wanted);
  void SetupGlyphs();
  const Glyph& GlyphOf(std::uint8_t code) const {
    const Glyph& known = glyphs_[code];
    return known.length != 0 ? known : MakeGlyph(code);
  }
  const Glyph& MakeGlyph(std::uint8_t code) const;
  // Everything below appends to out_, which Flush sends in one write.
  void Flush();
  // The terminal's own attributes and colours.
  void PenToNormal();
  // The pen as look needs it; blank: only the background shows.
  void SetPen(const CellLook& look, bool altCharset);
  bool PenFits(const CellLook& look, bool altCharset) const;
  std::string ColourString(bool foreground, int colour) const;
  // The cheapest way the entry offers from the cursor's place to (row, col), 1-based.
  std::string MoveString(int row, int col) const;
  void MoveTo(int row, int col);
  void SetRegion(int top, int bottom);
  void ResetRegion();
  void ClearScreen();
  void DrawRow(int row, const std::uint8_t* bytes, int cols, bool blinking);
  void WriteCell(int row, int col, std::uint8_t ch, std::uint8_t attr, bool blinking);
  void WriteGlyph(int col, const Glyph& glyph);
  void WriteLastCell(int row, int col, std::uint8_t ch, std::uint8_t attr, bool blinking);
  void ApplyScroll(const ScrollHint& hint, int shownRows);
  void SetCursorShape(int shape);
  // Attributes, cursor, scroll region and screen put back as the terminal had them.
  void HandBack();
  void BuildEmergency();
  bool InForeground() const;
  // The cursor as a screen of rows shows it: its shape (0 hidden or off the screen, 1
  // normal, 2 tall) and its place (row * 256 + column, 0 when hidden).
  int CursorShape(const CursorView& cursor, int rows) const;
  int CursorPlace(const CursorView& cursor, int rows) const;
  // Text for the normal screen: code page 437 as the screen's glyphs in the locale's
  // encoding, line ends (13, 10) kept.
  std::string NormalText(std::string_view text) const;
  void CheckWatched();

  int inFd_ = -1;
  int outFd_ = -1;
  struct termios savedModes_ {};  // the terminal's modes as the viewer found them
  struct termios programModes_ {};
  volatile std::sig_atomic_t state_ = kClosed;
  int rows_ = 0;
  int columns_ = 0;
  bool xtermLike_ = false;
  ColourDepth depth_ = ColourDepth::kMonochrome;
  Strings s_;
  bool sgr0EndsAltCharset_ = false;
  bool keepRegion_ = false;  // the scroll region may stay set between presentations
  // Each code's glyph once it has been asked for (a length of 0: not yet).
  mutable std::array<Glyph, 256> glyphs_{};
  std::array<char, 128> lineDrawing_{};  // the terminal's line-drawing characters, by acsc's names

  // The physical screen as this writer left it. Cells as attribute << 8 | character;
  // kUnknown forces a redraw.
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
  std::vector<std::uint32_t> shown_;
  int shownRows_ = 0;
  int shownLines_ = 0, shownCols_ = 0;  // the terminal size the shadow was drawn for
  bool shownBlinking_ = false;
  bool clearNeeded_ = true;
  Pen pen_;
  int cursorRow_ = 0, cursorCol_ = 0;     // 0: not known
  int regionTop_ = 0, regionBottom_ = 0;  // 0: not known
  int cursorShape_ = -1;
  std::string out_;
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

  // Written whenever the terminal is handed back: the reader's own modes.
  std::string handBack_;
  // Written when the terminal is given back for good after the viewer drew on it, on a
  // terminal without an alternate screen: a clear screen. Empty where there is one.
  std::array<char, 32> clear_{};
  std::size_t clearLength_ = 0;
  // Written by EmergencyRestore: made beforehand (a signal handler may not build it), in
  // two buffers so that a new size's can be made while the other stands.
  std::array<std::array<char, 256>, 2> emergency_{};
  std::array<std::size_t, 2> emergencyLength_{};
  volatile std::sig_atomic_t emergencyIndex_ = 0;
};

}  // namespace lectern
