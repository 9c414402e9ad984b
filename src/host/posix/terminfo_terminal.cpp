// The terminal backend: colours, glyphs, the batched update written from the terminal's
// terminfo strings, key input, handing the terminal to a child program and giving it back.
#include "host/posix/terminfo_terminal.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "host/posix/real_clock.h"
#include "host/posix/stop_like.h"
#include "host/posix/terminfo.h"
#include "text/cp437.h"
#include "text/pc_colours.h"

namespace lectern {

namespace {

// Meta sends Escape (mode 1036): xterm then sends Alt-letters as Esc + letter instead
// of 8-bit characters, which is what the key decoder reads. The reader's own setting is
// saved (XTSAVE) before it is changed and put back (XTRESTORE) whenever the terminal is
// handed back, to a child program or for good. So is cursor blinking (mode 12), which
// xterm's terminfo switches in its cursor strings (cnorm turns it off).
constexpr char kSaveReadersModes[] = "\x1b[?1036s\x1b[?12s";
constexpr char kMetaSendsEscapeOn[] = "\x1b[?1036h";
constexpr char kRestoreReadersModes[] = "\x1b[?1036r\x1b[?12r";

// A terminfo string without its padding ("$<2>"), fit to be written raw: the terminals
// of today need none, and a pseudo-terminal has no baud rate to pad for.
std::string Unpadded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
      const std::size_t end = s.find('>', i);
      if (end != std::string::npos) {
        i = end;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string Capability(const char* name) {
  const char* s = TerminfoString(name);
  return s ? Unpadded(s) : std::string();
}

// A parameterised capability filled in, without padding; empty where the entry has none.
std::string Filled(const std::string& cap, int first, int second = 0) {
  return cap.empty() ? std::string() : Unpadded(TerminfoParam(cap.c_str(), first, second));
}

// The VT100 line-drawing character (as acsc names it) that stands in for a code page
// 437 code whose glyph the locale cannot show; 0 when there is none.
char LineDrawingFor(std::uint8_t code) {
  switch (code) {
    case 0x04: return '`';  // diamond
    case 0x07:
    case 0xF9:
    case 0xFA: return '~';  // bullet
    case 0x10:
    case 0x1A: return '+';  // arrows: right, left, up, down
    case 0x11:
    case 0x1B: return ',';
    case 0x18:
    case 0x1E: return '-';
    case 0x19:
    case 0x1F: return '.';
    case 0x9C: return '}';  // pound sign
    case 0xB0:
    case 0xB1:
    case 0xB2: return 'a';  // checker board
    case 0xB3:
    case 0xBA: return 'x';  // vertical line
    case 0xC4:
    case 0xCD: return 'q';  // horizontal line
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB9: return 'u';  // tees: right, left, bottom, top
    case 0xC3:
    case 0xC6:
    case 0xC7:
    case 0xCC: return 't';
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0: return 'v';
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2: return 'w';
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8: return 'n';  // crossing
    case 0xB7:
    case 0xB8:
    case 0xBB:
    case 0xBF: return 'k';  // corners: upper right, lower right, lower left, upper left
    case 0xBC:
    case 0xBD:
    case 0xBE:
    case 0xD9: return 'j';
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4: return 'm';
    case 0xC9:
    case 0xD5:
    case 0xD6:
    case 0xDA: return 'l';
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
    case 0xFE: return '0';  // block
    case 0xE3: return '{';  // pi
    case 0xF1: return 'g';  // plus-minus
    case 0xF2: return 'z';  // greater or equal
    case 0xF3: return 'y';  // less or equal
    case 0xF8: return 'f';  // degree
    default: return 0;
  }
}

// Every byte of text to fd, as far as the descriptor takes them. Only write(2): a
// signal handler calls this too.
void WriteAll(int fd, std::string_view text) noexcept {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

std::string UnknownTerminal(const char* term) {
  return std::string("terminal type \"") + term + "\" is not known to terminfo";
}

bool NoColorRequested() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

// The colour numbers of setf and setb, which count blue as 1 and red as 4: the ANSI
// order (red 1, blue 4) with its first and third bits swapped.
int OldColourOrder(int ansi) { return (ansi & ~5) | ((ansi & 1) << 2) | ((ansi & 4) >> 2); }

}  // namespace

char AsciiFallback(std::uint8_t code) {
  // Rows of 16 codes; box drawing becomes + - |, shades and blocks #.
  static constexpr char kTable[] =
      " @@****.#o#mf~~*"
      "><|!PS_|^v><L-^v"
      " !\"#$%&'()*+,-./"
      "0123456789:;<=>?"
      "@ABCDEFGHIJKLMNO"
      "PQRSTUVWXYZ[\\]^_"
      "`abcdefghijklmno"
      "pqrstuvwxyz{|}~^"
      "CueaaaaceeeiiiAA"
      "EaAooouuyOUcLYPf"
      "aiounNao?--24!<>"
      "###|++++++|+++++"
      "++++-+++++++-+++"
      "+++++++++++#####"
      "aBGpSsutFTOd8fen"
      "=+><()/~o..vn2# ";
  static_assert(sizeof kTable == 257);
  return kTable[code];
}

CellLook LookOf(std::uint8_t attr, bool blinking, ColourDepth depth) {
  CellLook look;
  const int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  if (attr & 0x80) {
    if (blinking)
      look.blink = true;
    else
      bg |= 8;
  }
  switch (depth) {
    case ColourDepth::kSixteen:
      look.foreground = pc_colours::SwapOrder(fg);
      look.background = pc_colours::SwapOrder(bg);
      look.blank = fg == bg;
      break;
    case ColourDepth::kEight: {
      const pc_colours::EightColours eight = pc_colours::OnEightColours(fg, bg);
      look.foreground = eight.foreground;
      look.background = eight.background;
      look.blank = fg == bg;
      look.bold = eight.bold && !look.blank;
      break;
    }
    case ColourDepth::kMonochrome: {
      // The monochrome adapter's reading of an attribute: x1 underlines, a light
      // background (or dark text on any background) is reverse video, bit 3 is bright.
      const int fg3 = fg & 7, bg3 = bg & 7;
      const bool lightBackground = bg3 == 7 || (bg > 8);
      look.bold = (fg & 8) != 0;
      if (fg3 == 0 && bg3 == 0 && bg < 8) {
        look.blank = true;
        look.bold = false;
      } else if (lightBackground || (fg3 == 0 && bg3 != 0)) {
        look.reverse = true;
      } else if (fg3 == 1 && bg3 == 0) {
        look.underline = true;
      }
      break;
    }
  }
  return look;
}

ColourDepth DepthFor(int colours, int pairs) {
  // Sixteen colours need a pair for every foreground on every other background.
  if (colours >= 16 && pairs > 16 * 15) return ColourDepth::kSixteen;
  if (colours >= 8 && pairs > 1) return ColourDepth::kEight;
  return ColourDepth::kMonochrome;
}

std::unique_ptr<TerminfoTerminal> TerminfoTerminal::Open(int inFd, int outFd, std::string& error) {
  std::unique_ptr<TerminfoTerminal> terminal(new TerminfoTerminal());
  if (!terminal->Setup(inFd, outFd, error)) return nullptr;
  return terminal;
}

bool TerminfoTerminal::Setup(int inFd, int outFd, std::string& error) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0') {
    error = "TERM is not set, so the terminal's type is unknown";
    return false;
  }
  if (tcgetattr(outFd, &savedModes_) != 0) {
    error = "standard output is not a terminal";
    return false;
  }
  // A terminal that cannot place the cursor (TERM=dumb) would show only a scrolling
  // stream of rows: refuse it as plainly as one terminfo does not know.
  switch (UseTerminfoEntry(term, outFd)) {
    case TerminalKind::kUnknown: error = UnknownTerminal(term); return false;
    case TerminalKind::kNoCursorAddressing:
      error = std::string("terminal type \"") + term + "\" cannot move the cursor, so it cannot show a full screen";
      return false;
    case TerminalKind::kFullScreen: break;
  }
  inFd_ = inFd;
  outFd_ = outFd;
  // The size the kernel reports wins over LINES and COLUMNS left in the environment
  // by a shell that has since been resized, and both over the entry's own.
  winsize size{};
  if (ioctl(outFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  } else {
    const char* lines = std::getenv("LINES");
    const char* cols = std::getenv("COLUMNS");
    rows_ = lines ? std::atoi(lines) : 0;
    columns_ = cols ? std::atoi(cols) : 0;
    if (rows_ <= 0) rows_ = std::max(TerminfoNumber("lines"), 1);
    if (columns_ <= 0) columns_ = std::max(TerminfoNumber("cols"), 1);
  }
  LoadStrings();

  // Keys one at a time as they come, unechoed, without flow control (Ctrl-S and Ctrl-Q
  // are keys), signals (Ctrl-C, Ctrl-Z and Ctrl-\ are keys too) or the translation of
  // Enter and of line ends on the way out (a line feed moves down only), and no flush
  // of waiting output on an interrupt.
  programModes_ = savedModes_;
  programModes_.c_lflag &= static_cast<tcflag_t>(~(ICANON | ISIG | IEXTEN | ECHO | ECHONL));
  programModes_.c_lflag |= NOFLSH;
  programModes_.c_iflag &= static_cast<tcflag_t>(~(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR));
  programModes_.c_oflag &= static_cast<tcflag_t>(~ONLCR);
  programModes_.c_cc[VMIN] = 1;
  programModes_.c_cc[VTIME] = 0;
  if (tcsetattr(outFd, TCSADRAIN, &programModes_) != 0) {
    error = "the terminal's modes cannot be set";
    return false;
  }
  state_ = kActive;

  const std::string_view name(term);
  xtermLike_ = name.starts_with("xterm") || TerminfoFlag("XT");
  if (xtermLike_) {
    out_ += kSaveReadersModes;
    out_ += kMetaSendsEscapeOn;
    handBack_ = kRestoreReadersModes;
  }
  // The alternate screen first, then the cursor hidden there (at the first update):
  // terminals that keep the cursor's visibility with the saved cursor then show it again
  // when the viewer gives the screen back.
  out_ += s_.smcup;
  out_ += s_.enacs;
  // Insert mode, left on by a program that ended badly, would push every cell written.
  out_ += s_.rmir;
  // Without an alternate screen the viewer's page would stay when the terminal is given
  // back, with the shell's prompt written over its status line: the screen is cleared
  // instead, in the terminal's own colours, with the cursor at the top left.
  if (s_.smcup.empty() || s_.rmcup.empty()) {
    const std::string clear = s_.sgr0 + s_.op + s_.clear;
    clearLength_ = std::min(clear.size(), clear_.size());
    std::memcpy(clear_.data(), clear.data(), clearLength_);
  }

  SetupColours(!NoColorRequested());
  SetupGlyphs();
  // The key table is built at the first wait for a key, after the first screen has gone
  // out: the reader sees the screen that much sooner.
  tableFamily_ = KeyFamilyOf(name);
  BuildEmergency();
  return true;
}

void TerminfoTerminal::LoadStrings() {
  Strings& s = s_;
  struct Named {
    std::string* into;
    const char* name;
  };
  const Named named[] = {
      {&s.cup, "cup"},     {&s.cr, "cr"},       {&s.home, "home"},   {&s.hpa, "hpa"},     {&s.vpa, "vpa"},
      {&s.cud1, "cud1"},   {&s.cuu1, "cuu1"},   {&s.cuf1, "cuf1"},   {&s.cub1, "cub1"},   {&s.cud, "cud"},
      {&s.cuu, "cuu"},     {&s.cuf, "cuf"},     {&s.cub, "cub"},     {&s.el, "el"},       {&s.ech, "ech"},
      {&s.clear, "clear"}, {&s.csr, "csr"},     {&s.ind, "ind"},     {&s.ri, "ri"},       {&s.indn, "indn"},
      {&s.rin, "rin"},     {&s.il1, "il1"},     {&s.dl1, "dl1"},     {&s.il, "il"},       {&s.dl, "dl"},
      {&s.sgr0, "sgr0"},   {&s.bold, "bold"},   {&s.smul, "smul"},   {&s.rev, "rev"},     {&s.blink, "blink"},
      {&s.setaf, "setaf"}, {&s.setab, "setab"}, {&s.setf, "setf"},   {&s.setb, "setb"},   {&s.op, "op"},
      {&s.smacs, "smacs"}, {&s.rmacs, "rmacs"}, {&s.enacs, "enacs"}, {&s.civis, "civis"}, {&s.cnorm, "cnorm"},
      {&s.cvvis, "cvvis"}, {&s.bel, "bel"},     {&s.flash, "flash"}, {&s.smcup, "smcup"}, {&s.rmcup, "rmcup"},
      {&s.smam, "smam"},   {&s.rmam, "rmam"},   {&s.ich1, "ich1"},   {&s.ich, "ich"},     {&s.smir, "smir"},
      {&s.rmir, "rmir"},
  };
  // Parameterised strings keep their padding until filled in; the others lose it now.
  for (const Named& n : named) {
    const char* value = TerminfoString(n.name);
    *n.into = value ? std::string(value) : std::string();
    if (n.into->find('%') == std::string::npos) *n.into = Unpadded(*n.into);
  }
  s.am = TerminfoFlag("am");
  s.xenl = TerminfoFlag("xenl");
  s.bce = TerminfoFlag("bce");
  s.msgr = TerminfoFlag("msgr");
  // The line-drawing set needs a way in and out of it, and an attribute that cannot be
  // turned off again (no sgr0) is never turned on.
  if (s.smacs.empty() || s.rmacs.empty()) s.smacs.clear(), s.rmacs.clear();
  if (s.sgr0.empty()) s.bold.clear(), s.smul.clear(), s.rev.clear(), s.blink.clear();
  sgr0EndsAltCharset_ = !s.rmacs.empty() && s.sgr0.find(s.rmacs) != std::string::npos;
  // A region left set means a line feed at its foot scrolls it; a terminal that wraps at
  // once from its last column (am without xenl) could then scroll at any row's end.
  keepRegion_ = !s.csr.empty() && (!s.am || s.xenl);
}

TerminfoTerminal::~TerminfoTerminal() { Restore(); }

void TerminfoTerminal::SetupColours(bool wanted) {
  depth_ = ColourDepth::kMonochrome;
  const bool canSet = (!s_.setaf.empty() && !s_.setab.empty()) || (!s_.setf.empty() && !s_.setb.empty());
  if (!wanted || !canSet) return;
  // Every cell the viewer draws has colours of its own; the terminal's own colours (op)
  // are left for the columns past the 80 and for the screen the viewer hands back.
  depth_ = DepthFor(TerminfoNumber("colors"), TerminfoNumber("pairs"));
}

void TerminfoTerminal::SetupGlyphs() {
  // The terminal's character for each line-drawing one (acsc pairs them).
  lineDrawing_.fill(0);
  if (!s_.smacs.empty()) {
    const std::string acsc = Capability("acsc");
    for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
      const auto vt100 = static_cast<unsigned char>(acsc[i]);
      if (vt100 < 128) lineDrawing_[vt100] = acsc[i + 1];
    }
  }
  // Each code's glyph is worked out at its first use (MakeGlyph): a first screen shows a
  // few dozen of the 256, and asking the locale about all of them held it up.
  glyphs_.fill(Glyph{});
}

const TerminfoTerminal::Glyph& TerminfoTerminal::MakeGlyph(std::uint8_t c) const {
  Glyph& g = glyphs_[c];
  const auto wc = static_cast<wchar_t>(cp437::ToUnicode(c));
  // Shown as itself where the locale's character set holds it, a column wide.
  std::mbstate_t state{};
  char bytes[MB_LEN_MAX];
  const std::size_t n = std::wcrtomb(bytes, wc, &state);
  if (n != static_cast<std::size_t>(-1) && n > 0 && n <= g.bytes.size() && wcwidth(wc) == 1) {
    std::memcpy(g.bytes.data(), bytes, n);
    g.length = static_cast<std::uint8_t>(n);
    return g;
  }
  const char vt100 = LineDrawingFor(c);
  if (vt100 != 0 && lineDrawing_[static_cast<unsigned char>(vt100)] != 0) {
    g.bytes[0] = lineDrawing_[static_cast<unsigned char>(vt100)];
    g.altCharset = true;
  } else {
    g.bytes[0] = AsciiFallback(c);
  }
  g.length = 1;
  return g;
}

void TerminfoTerminal::Flush() {
  if (out_.empty()) return;
  WriteAll(outFd_, out_);
  out_.clear();
}

void TerminfoTerminal::PenToNormal() {
  if (pen_.known && pen_.foreground == -1 && pen_.background == -1 && !pen_.bold && !pen_.underline && !pen_.reverse &&
      !pen_.blink && !pen_.altCharset)
    return;
  out_ += s_.sgr0;
  if (!sgr0EndsAltCharset_ && (!pen_.known || pen_.altCharset)) out_ += s_.rmacs;
  out_ += s_.op;
  pen_ = Pen{};
  pen_.foreground = pen_.background = -1;
  pen_.known = true;
}

std::string TerminfoTerminal::ColourString(bool foreground, int colour) const {
  const std::string& ansi = foreground ? s_.setaf : s_.setab;
  if (!ansi.empty()) return Filled(ansi, colour);
  return Filled(foreground ? s_.setf : s_.setb, OldColourOrder(colour));
}

bool TerminfoTerminal::PenFits(const CellLook& look, bool altCharset) const {
  if (!pen_.known || pen_.altCharset != altCharset) return false;
  if (look.blank) {
    // Only the background shows; underline and reverse would show too.
    return pen_.background == look.background && !pen_.underline && !pen_.reverse;
  }
  return pen_.foreground == look.foreground && pen_.background == look.background && pen_.bold == look.bold &&
         pen_.underline == look.underline && pen_.reverse == look.reverse && pen_.blink == look.blink;
}

void TerminfoTerminal::SetPen(const CellLook& look, bool altCharset) {
  if (PenFits(look, altCharset)) return;
  const bool bold = look.blank ? pen_.bold && pen_.known : look.bold;
  const bool blink = look.blank ? pen_.blink && pen_.known : look.blink;
  // An attribute is turned off only by turning all of them off.
  if (!pen_.known || (pen_.bold && !bold) || (pen_.underline && !look.underline) || (pen_.reverse && !look.reverse) ||
      (pen_.blink && !blink)) {
    const bool altCharsetOn = pen_.known ? pen_.altCharset : true;
    out_ += s_.sgr0;
    pen_.bold = pen_.underline = pen_.reverse = pen_.blink = false;
    if (sgr0EndsAltCharset_) {
      pen_.altCharset = false;
    } else if (!pen_.known) {
      // Not known whether the line-drawing set is on: turned off to be sure.
      out_ += s_.rmacs;
      pen_.altCharset = false;
    } else {
      pen_.altCharset = altCharsetOn;
    }
    // The colours sgr0 leaves are not the entry's to say, except on a terminal of none.
    const int after = depth_ == ColourDepth::kMonochrome ? -1 : kUnknownColour;
    pen_.foreground = pen_.background = after;
    pen_.known = true;
  }
  if (bold && !pen_.bold) out_ += s_.bold;
  if (look.underline && !pen_.underline) out_ += s_.smul;
  if (look.reverse && !pen_.reverse) out_ += s_.rev;
  if (blink && !pen_.blink) out_ += s_.blink;
  pen_.bold = bold;
  pen_.underline = look.underline;
  pen_.reverse = look.reverse;
  pen_.blink = blink;
  if (depth_ != ColourDepth::kMonochrome) {
    if (!look.blank && pen_.foreground != look.foreground) {
      out_ += ColourString(true, look.foreground);
      pen_.foreground = look.foreground;
    }
    if (pen_.background != look.background) {
      out_ += ColourString(false, look.background);
      pen_.background = look.background;
    }
  }
  if (altCharset != pen_.altCharset) {
    out_ += altCharset ? s_.smacs : s_.rmacs;
    pen_.altCharset = altCharset;
  }
}

std::string TerminfoTerminal::MoveString(int row, int col) const {
  // Moves by a number of rows stop at the scroll region's edges, and a line feed or a
  // reverse index there would scroll it: they are used only inside the region (which
  // may be the whole screen).
  auto inRegion = [this](int r) { return regionTop_ != 0 && r >= regionTop_ && r <= regionBottom_; };
  const bool relativeRows = cursorRow_ != 0 && inRegion(cursorRow_) && inRegion(row);
  // The move of most rows of a page, to the start of the next, needs nothing filled in.
  if (relativeRows && row == cursorRow_ + 1 && col == 1 && cursorCol_ != 1 && s_.cud1.size() == 1 && s_.cr.size() == 1)
    return s_.cr + s_.cud1;
  std::string best = Filled(s_.cup, row - 1, col - 1);
  auto consider = [&best](std::string candidate) {
    if (!candidate.empty() && candidate.size() < best.size()) best = std::move(candidate);
  };
  if (row == 1 && col == 1) consider(s_.home);
  if (cursorRow_ == 0) return best;
  std::string vertical;
  if (row != cursorRow_) {
    const int n = row - cursorRow_;
    std::string moves = Filled(s_.vpa, row - 1);
    auto shorter = [&moves](std::string candidate) {
      if (!candidate.empty() && (moves.empty() || candidate.size() < moves.size())) moves = std::move(candidate);
    };
    if (relativeRows) {
      if (n == 1) shorter(s_.cud1);
      if (n == -1) shorter(s_.cuu1);
      shorter(n > 0 ? Filled(s_.cud, n) : Filled(s_.cuu, -n));
    }
    if (moves.empty()) return best;
    vertical = std::move(moves);
  }
  std::string horizontal;
  if (col != cursorCol_) {
    // From a column not known (the cursor waiting at the last one to wrap), only the
    // moves to a column of their own.
    const int n = cursorCol_ == 0 ? 0 : col - cursorCol_;
    std::string moves = Filled(s_.hpa, col - 1);
    auto shorter = [&moves](std::string candidate) {
      if (!candidate.empty() && (moves.empty() || candidate.size() < moves.size())) moves = std::move(candidate);
    };
    if (col == 1) shorter(s_.cr);
    if (n == 1) shorter(s_.cuf1);
    if (n == -1) shorter(s_.cub1);
    if (n > 0) shorter(Filled(s_.cuf, n));
    if (n < 0) shorter(Filled(s_.cub, -n));
    if (moves.empty()) return best;
    horizontal = std::move(moves);
  }
  consider(horizontal + vertical);
  return best;
}

void TerminfoTerminal::MoveTo(int row, int col) {
  if (row == cursorRow_ && col == cursorCol_) return;
  // A terminal that cannot move safely in standout modes moves in none.
  if (!s_.msgr && (pen_.bold || pen_.underline || pen_.reverse || pen_.blink || !pen_.known)) PenToNormal();
  out_ += MoveString(row, col);
  cursorRow_ = row;
  cursorCol_ = col;
}

void TerminfoTerminal::SetRegion(int top, int bottom) {
  if (regionTop_ == top && regionBottom_ == bottom) return;
  out_ += Filled(s_.csr, top - 1, bottom - 1);
  regionTop_ = top;
  regionBottom_ = bottom;
  cursorRow_ = cursorCol_ = 0;  // where csr leaves the cursor is the terminal's own affair
}

void TerminfoTerminal::ResetRegion() {
  if (s_.csr.empty()) {
    regionTop_ = 1;
    regionBottom_ = rows_;
    return;
  }
  SetRegion(1, rows_);
}

void TerminfoTerminal::ClearScreen() {
  // In the terminal's own colours: the columns past the 80 keep them.
  PenToNormal();
  ResetRegion();
  out_ += s_.clear;
  cursorRow_ = cursorCol_ = 1;
}

void TerminfoTerminal::WriteGlyph(int col, const Glyph& glyph) {
  out_.append(glyph.bytes.data(), glyph.length);
  if (col < columns_) {
    cursorCol_ = col + 1;
  } else if (!s_.am) {
    cursorCol_ = col;  // it stays at the margin
  } else if (s_.xenl) {
    cursorCol_ = 0;  // it waits on the row to wrap at the next character
  } else {
    cursorRow_ = cursorCol_ = 0;  // it has wrapped (or scrolled)
  }
}

void TerminfoTerminal::WriteCell(int row, int col, std::uint8_t ch, std::uint8_t attr, bool blinking) {
  if (row == rows_ && col == columns_ && s_.am && !s_.xenl) {
    WriteLastCell(row, col, ch, attr, blinking);
    return;
  }
  const CellLook look = LookOf(attr, blinking, depth_);
  const Glyph& glyph = GlyphOf(look.blank ? ' ' : ch);
  MoveTo(row, col);
  SetPen(look, glyph.altCharset);
  WriteGlyph(col, glyph);
}

void TerminfoTerminal::WriteLastCell(int row, int col, std::uint8_t ch, std::uint8_t attr, bool blinking) {
  // The bottom-right cell of a terminal that wraps at once from the last column: written
  // as it stands, the terminal would scroll the whole screen up a line.
  const CellLook look = LookOf(attr, blinking, depth_);
  const Glyph& glyph = GlyphOf(look.blank ? ' ' : ch);
  if (!s_.rmam.empty() && !s_.smam.empty()) {
    MoveTo(row, col);
    SetPen(look, glyph.altCharset);
    out_ += s_.rmam;
    WriteGlyph(col, glyph);
    out_ += s_.smam;
    cursorRow_ = cursorCol_ = 0;
    return;
  }
  const bool canInsert = (!s_.smir.empty() && !s_.rmir.empty()) || !s_.ich1.empty() || !s_.ich.empty();
  const std::size_t before =
      static_cast<std::size_t>(row - 1) * TextMemory::kColumns + static_cast<std::size_t>(col - 2);
  if (!canInsert || col < 2 || before >= shown_.size() || shown_[before] == kUnknown) return;  // left as it is
  // The cell written one column early, then the cell before it inserted in front of it.
  MoveTo(row, col - 1);
  SetPen(look, glyph.altCharset);
  WriteGlyph(col - 1, glyph);
  const std::uint32_t previous = shown_[before];
  const CellLook previousLook = LookOf(static_cast<std::uint8_t>(previous >> 8), blinking, depth_);
  const Glyph& previousGlyph = GlyphOf(previousLook.blank ? ' ' : static_cast<std::uint8_t>(previous & 0xFF));
  MoveTo(row, col - 1);
  SetPen(previousLook, previousGlyph.altCharset);
  if (!s_.smir.empty() && !s_.rmir.empty()) {
    out_ += s_.smir;
    out_.append(previousGlyph.bytes.data(), previousGlyph.length);
    out_ += s_.rmir;
  } else {
    out_ += s_.ich1.empty() ? Filled(s_.ich, 1) : s_.ich1;
    out_.append(previousGlyph.bytes.data(), previousGlyph.length);
  }
  cursorRow_ = cursorCol_ = 0;
}

void TerminfoTerminal::DrawRow(int row, const std::uint8_t* bytes, int cols, bool blinking) {
  std::uint32_t* shownRow = &shown_[static_cast<std::size_t>(row - 1) * TextMemory::kColumns];
  auto valueAt = [bytes](int col) {
    return static_cast<std::uint32_t>(bytes[2 * (col - 1) + 1]) << 8 | bytes[2 * (col - 1)];
  };
  // How a cell could be cleared instead of written: cells of one key look alike once
  // blank. -1: it cannot (a character shows, or the look is one a clear does not give).
  const bool clearsToEnd = !s_.el.empty() && columns_ <= TextMemory::kColumns;
  const bool canClear = clearsToEnd || !s_.ech.empty();
  auto clearKey = [&](int col) -> long {
    const std::uint8_t ch = bytes[2 * (col - 1)], attr = bytes[2 * (col - 1) + 1];
    const CellLook look = LookOf(attr, blinking, depth_);
    if (!look.blank && ch != ' ' && ch != 0) return -1;
    if (look.underline || look.reverse || look.blink) return -1;
    // A clear fills with the current background only where the terminal erases in it.
    if (!s_.bce && (look.background != -1 || look.foreground != -1)) return -1;
    if (look.blank) return 1L << 20 | (look.background + 1);
    return static_cast<long>(look.bold) << 18 | (look.foreground + 1) << 9 | (look.background + 1);
  };
  // The blanks that end the row, from clearFrom on, cleared in one go when enough of
  // them are to be written.
  int clearFrom = cols + 1;
  if (canClear) {
    const long key = clearKey(cols);
    if (key >= 0) {
      clearFrom = cols;
      while (clearFrom > 1 && clearKey(clearFrom - 1) == key) --clearFrom;
      while (clearFrom <= cols && shownRow[clearFrom - 1] == valueAt(clearFrom)) ++clearFrom;
      int changed = 0;
      for (int col = clearFrom; col <= cols; ++col) changed += shownRow[col - 1] != valueAt(col);
      const std::size_t cost = clearsToEnd ? s_.el.size() : Filled(s_.ech, cols - clearFrom + 1).size();
      // Written one by one only when fewer and all in a row.
      if (changed > 0 && static_cast<std::size_t>(changed) <= cost && changed == cols - clearFrom + 1)
        clearFrom = cols + 1;
      if (changed == 0) clearFrom = cols + 1;
    }
  }
  // A few unchanged cells in the pen's look are written again where that is shorter
  // than moving over them.
  auto reach = [&](int col) {
    if (cursorRow_ != row || cursorCol_ <= 0 || cursorCol_ >= col || col - cursorCol_ > 8) return;
    std::size_t gapBytes = 0;
    for (int c = cursorCol_; c < col; ++c) {
      const CellLook look = LookOf(bytes[2 * (c - 1) + 1], blinking, depth_);
      const Glyph& glyph = GlyphOf(look.blank ? ' ' : bytes[2 * (c - 1)]);
      if (!PenFits(look, glyph.altCharset)) return;
      gapBytes += glyph.length;
    }
    if (gapBytes >= MoveString(row, col).size()) return;
    for (int c = cursorCol_; c < col; ++c) {
      const CellLook look = LookOf(bytes[2 * (c - 1) + 1], blinking, depth_);
      WriteGlyph(c, GlyphOf(look.blank ? ' ' : bytes[2 * (c - 1)]));
    }
  };
  for (int col = 1; col < clearFrom; ++col) {
    const std::uint32_t value = valueAt(col);
    if (shownRow[col - 1] == value) continue;
    reach(col);
    WriteCell(row, col, bytes[2 * (col - 1)], bytes[2 * (col - 1) + 1], blinking);
    shownRow[col - 1] = value;
  }
  if (clearFrom <= cols) {
    reach(clearFrom);
    MoveTo(row, clearFrom);
    SetPen(LookOf(bytes[2 * (clearFrom - 1) + 1], blinking, depth_), false);
    out_ += clearsToEnd ? s_.el : Filled(s_.ech, cols - clearFrom + 1);
    for (int col = clearFrom; col <= cols; ++col) shownRow[col - 1] = valueAt(col);
  }
}

void TerminfoTerminal::ApplyScroll(const ScrollHint& hint, int shownRows) {
  const int n = hint.lines;
  if (n == 0 || hint.top < 1 || hint.bottom > shownRows || hint.top > hint.bottom) return;
  const int height = hint.bottom - hint.top + 1;
  const int moved = std::abs(n);
  auto rowOf = [&](int row) { return shown_.begin() + (row - 1) * TextMemory::kColumns; };
  const bool up = n < 0;
  const bool byRegion =
      !s_.csr.empty() && (up ? !s_.ind.empty() || !s_.indn.empty() : !s_.ri.empty() || !s_.rin.empty());
  const bool byLines = (!s_.dl1.empty() || !s_.dl.empty()) && (!s_.il1.empty() || !s_.il.empty());
  if (moved >= height || (!byRegion && !byLines)) {
    std::fill(rowOf(hint.top), rowOf(hint.bottom + 1), kUnknown);
    return;
  }
  // The rows that come in are blank in the current background where the terminal erases
  // in it: in the terminal's own colours, for the columns past the 80.
  if (s_.bce && columns_ > TextMemory::kColumns) PenToNormal();
  if (byRegion) {
    SetRegion(hint.top, hint.bottom);
    const std::string& many = up ? s_.indn : s_.rin;
    const std::string& one = up ? s_.ind : s_.ri;
    MoveTo(up ? hint.bottom : hint.top, 1);
    if (one.empty() || (moved > 1 && !many.empty())) {
      out_ += Filled(many, moved);
      cursorRow_ = cursorCol_ = 0;
    } else {
      for (int i = 0; i < moved; ++i) out_ += one;  // the cursor stays on the row that came in
    }
    if (!keepRegion_) ResetRegion();
  } else {
    // Lines deleted at one end of the band and inserted at the other, with the whole
    // screen as the region.
    ResetRegion();
    auto lines = [&](const std::string& single, const std::string& counted) {
      if (!counted.empty() && (moved > 1 || single.empty())) {
        out_ += Filled(counted, moved);
        return;
      }
      for (int i = 0; i < moved; ++i) out_ += single;
    };
    const int away = up ? hint.top : hint.bottom + 1 - moved;
    const int in = up ? hint.bottom + 1 - moved : hint.top;
    if (up || hint.bottom < rows_) {
      MoveTo(away, 1);
      lines(s_.dl1, s_.dl);
    }
    if (!up || hint.bottom < rows_) {
      MoveTo(in, 1);
      lines(s_.il1, s_.il);
    }
    cursorRow_ = cursorCol_ = 0;
  }
  if (up) {
    std::copy(rowOf(hint.top + moved), rowOf(hint.bottom + 1), rowOf(hint.top));
    std::fill(rowOf(hint.bottom + 1 - moved), rowOf(hint.bottom + 1), kUnknown);
  } else {
    std::copy_backward(rowOf(hint.top), rowOf(hint.bottom + 1 - moved), rowOf(hint.bottom + 1));
    std::fill(rowOf(hint.top), rowOf(hint.top + moved), kUnknown);
  }
}

void TerminfoTerminal::Present(TextMemory& memory, const CursorView& cursor, bool blinking) {
  std::vector<ScrollHint> hints = memory.TakeScrollHints();
  // A screen that stands as presented costs nothing, not even the look at the signals
  // (the key wait that follows every presentation looks at them): a long find presents
  // at every check for Esc.
  if (state_ == kActive && hints.empty() && blinking == shownBlinking_ && !clearNeeded_ &&
      std::min(memory.Rows(), rows_) == shownRows_ && rows_ == shownLines_ && columns_ == shownCols_ &&
      presentedBytes_.size() == memory.SizeBytes() && CursorPlace(cursor, shownRows_) == presentedCursorAt_ &&
      CursorShape(cursor, shownRows_) == cursorShape_ &&
      std::memcmp(presentedBytes_.data(), memory.data(), memory.SizeBytes()) == 0)
    return;
  CheckWatched();
  if (state_ != kActive) return;

  const int rows = std::min(memory.Rows(), rows_);
  const int cols = std::min(TextMemory::kColumns, columns_);
  const std::size_t cells = static_cast<std::size_t>(memory.Rows()) * TextMemory::kColumns;
  const int shape = CursorShape(cursor, rows);
  // Hidden before anything is drawn, shown once all is.
  if (shape == 0) SetCursorShape(0);
  if (rows != shownRows_ || rows_ != shownLines_ || columns_ != shownCols_ || blinking != shownBlinking_ ||
      shown_.size() != cells || clearNeeded_) {
    // A new size (the terminal was resized), the screen given back by a child, or a new
    // meaning of bit 7: draw it all.
    shown_.assign(cells, kUnknown);
    if (rows_ != shownLines_ || columns_ != shownCols_ || clearNeeded_) ClearScreen();
    clearNeeded_ = false;
    shownRows_ = rows;
    shownLines_ = rows_;
    shownCols_ = columns_;
    shownBlinking_ = blinking;
    presentedBytes_.clear();
  } else {
    // One scroll for each run of hints that move the same band the same way.
    for (std::size_t i = 0; i < hints.size();) {
      ScrollHint run = hints[i++];
      while (i < hints.size() && hints[i].top == run.top && hints[i].bottom == run.bottom &&
             (hints[i].lines < 0) == (run.lines < 0)) {
        run.lines += hints[i++].lines;
      }
      ApplyScroll(run, rows);
    }
  }

  // Most presentations change a row or two (a key, the progress of a find): a row whose
  // bytes are those presented last time, with no scroll since, is not looked at cell by
  // cell.
  const std::uint8_t* bytes = memory.data();
  const bool compareRows = hints.empty() && presentedBytes_.size() == memory.SizeBytes();
  for (int row = 1; row <= rows; ++row) {
    const std::size_t at = static_cast<std::size_t>(TextMemory::Offset(1, row));
    if (compareRows && std::memcmp(bytes + at, presentedBytes_.data() + at, TextMemory::kRowBytes) == 0) continue;
    DrawRow(row, bytes + at, cols, blinking);
  }
  presentedBytes_.assign(bytes, bytes + memory.SizeBytes());
  presentedCursorAt_ = CursorPlace(cursor, rows);
  if (shape != 0) {
    MoveTo(cursor.row, cursor.col);
    SetCursorShape(shape);
  }
  // The attributes stay as they are: the next update knows them, and every way the
  // terminal is handed back puts them back to normal.
  Flush();
}

void TerminfoTerminal::SetCursorShape(int shape) {
  if (shape == cursorShape_) return;
  cursorShape_ = shape;
  if (shape == 0) {
    out_ += s_.civis;
  } else if (shape == 2 && !s_.cvvis.empty()) {
    out_ += s_.cvvis;
  } else {
    // A terminal that cannot show the tall shape shows the normal one.
    out_ += s_.cnorm;
  }
}

int TerminfoTerminal::CursorShape(const CursorView& cursor, int rows) const {
  const bool onScreen = cursor.visible && cursor.row >= 1 && cursor.row <= rows && cursor.col >= 1 &&
                        cursor.col <= std::min(TextMemory::kColumns, columns_);
  return onScreen ? (cursor.block ? 2 : 1) : 0;
}

int TerminfoTerminal::CursorPlace(const CursorView& cursor, int rows) const {
  return CursorShape(cursor, rows) != 0 ? cursor.row * 256 + cursor.col : 0;
}

void TerminfoTerminal::FollowSize() {
  winsize size{};
  if (ioctl(outFd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  rows_ = size.ws_row;
  columns_ = size.ws_col;
  // The next update draws the whole screen anew, from a scroll region set again: what
  // the terminal made of the old one at the resize is its own affair.
  regionTop_ = regionBottom_ = 0;
  cursorRow_ = cursorCol_ = 0;
  BuildEmergency();
  resized_ = true;
}

void TerminfoTerminal::StopAsJob() {
  const bool active = state_ == kActive;
  if (active) Suspend();
  StopLike(SIGTSTP);  // stopped here until continued
  if (active) Resume();
  FollowSize();  // the window may have changed meanwhile
  resized_ = true;
}

void TerminfoTerminal::WatchDescriptor(int fd, std::function<void()> handler) {
  watchedFd_ = fd;
  onWatched_ = std::move(handler);
}

void TerminfoTerminal::CheckWatched() {
  if (watchedFd_ < 0 || !onWatched_) return;
  pollfd p{watchedFd_, POLLIN, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP))) onWatched_();
}

bool TerminfoTerminal::WaitKey(int timeoutMs) {
  if (tableFamily_) {
    decoder_ = KeyDecoder(KeyTableFromTerminfo(*tableFamily_));
    tableFamily_.reset();
    // Building the table (and start-up before it) left freed memory behind in the heap;
    // its pages go back now rather than stay resident for the whole session.
    malloc_trim(0);
  }
  resized_ = false;
  // Without a key in hand, the first poll below looks at the watched descriptor too.
  if (decoder_.HasKey()) {
    CheckWatched();
    return decoder_.HasKey();
  }
  const std::uint64_t start = MonotonicMs();
  const std::optional<std::uint64_t> end =
      timeoutMs >= 0 ? std::optional<std::uint64_t>(start + static_cast<std::uint64_t>(timeoutMs)) : std::nullopt;
  for (;;) {
    const std::uint64_t now = MonotonicMs();
    decoder_.Tick(now);
    if (decoder_.HasKey()) return true;
    // Once the caller's time is up (at once, for a wait of 0) the input is looked at a
    // last time without sleeping: bytes that have arrived are read and decoded first.
    const bool lastLook = end && now >= *end;
    int wait = 0;
    if (!lastLook) {
      // Sleep until input, the watched descriptor, the Esc time or the caller's limit.
      std::optional<std::uint64_t> wake = end;
      if (const auto deadline = decoder_.NextDeadline()) wake = wake ? std::min(*wake, *deadline) : *deadline;
      wait = wake ? static_cast<int>(std::min<std::uint64_t>(*wake > now ? *wake - now : 0, 60000)) : -1;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (inputOpen_) fds[count++] = {inFd_, POLLIN, 0};
    const bool watching = watchedFd_ >= 0 && onWatched_;
    if (watching) fds[count++] = {watchedFd_, POLLIN, 0};
    const int ready = poll(fds, count, wait);
    if (ready < 0) {
      if (errno == EINTR) return decoder_.HasKey();  // a signal (a resize): let the caller present again
      return false;
    }
    if (watching && (fds[count - 1].revents & (POLLIN | POLLHUP))) onWatched_();
    if (resized_) return decoder_.HasKey();  // the caller redraws for the new size first
    // POLLNVAL too: a descriptor that is no longer open would otherwise wake the poll
    // at once, again and again; the failed read below marks the input as gone.
    if (inputOpen_ && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      char buffer[256];
      const ssize_t got = read(inFd_, buffer, sizeof buffer);
      if (got > 0) {
        decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), MonotonicMs());
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        inputOpen_ = false;  // the terminal is gone
        if (onHangup_) onHangup_();
      }
    }
    if (lastLook) return decoder_.HasKey();
  }
}

PcKey TerminfoTerminal::TakeKey() { return decoder_.HasKey() ? decoder_.TakeKey() : Plain(0); }

void TerminfoTerminal::BuildEmergency() {
  // What a fatal signal writes: attributes and colours off, the cursor shown, the whole
  // screen as the scroll region, the normal screen back, the reader's modes back.
  std::string reset = s_.sgr0;
  if (!sgr0EndsAltCharset_) reset += s_.rmacs;
  reset += s_.op + s_.cnorm + Filled(s_.csr, 0, rows_ - 1) + s_.rmcup + handBack_;
  const int next = 1 - emergencyIndex_;
  emergencyLength_[next] = std::min(reset.size(), emergency_[next].size());
  std::memcpy(emergency_[next].data(), reset.data(), emergencyLength_[next]);
  emergencyIndex_ = next;  // published last: a handler sees only a whole string
}

void TerminfoTerminal::HandBack() {
  PenToNormal();
  if (cursorShape_ != 1 && cursorShape_ != -1) out_ += s_.cnorm;
  if (regionTop_ != 1 || regionBottom_ != rows_) ResetRegion();
  // The bottom line, where a terminal without an alternate screen goes on.
  MoveTo(rows_, 1);
  out_ += s_.rmcup;
  out_ += handBack_;
  // Nothing of the screen is known once another program has had it.
  pen_ = Pen{};
  cursorRow_ = cursorCol_ = 0;
  regionTop_ = regionBottom_ = 0;
  cursorShape_ = -1;
}

bool TerminfoTerminal::InForeground() const {
  const pid_t foreground = tcgetpgrp(outFd_);
  return foreground < 0 || foreground == getpgrp();
}

void TerminfoTerminal::Bell() {
  // At once, not with the next update: the bell goes with what the program does now.
  if (state_ != kActive) return;
  out_ += s_.bel.empty() ? s_.flash : s_.bel;
  Flush();
}

void TerminfoTerminal::Suspend() {
  if (state_ != kActive) return;
  HandBack();
  Flush();
  // The modes as the viewer has them now, to be taken again; the reader's own meanwhile.
  if (termios now{}; tcgetattr(outFd_, &now) == 0) programModes_ = now;
  if (InForeground()) tcsetattr(outFd_, TCSADRAIN, &savedModes_);
  state_ = kSuspended;
}

void TerminfoTerminal::Resume() {
  if (state_ != kSuspended) return;
  if (InForeground()) tcsetattr(outFd_, TCSADRAIN, &programModes_);
  state_ = kActive;
  if (xtermLike_) out_ += kMetaSendsEscapeOn;
  out_ += s_.smcup;
  out_ += s_.enacs;
  out_ += s_.rmir;
  // The child drew over the screen: the next update sends it all again.
  clearNeeded_ = true;
  presentedBytes_.clear();
  decoder_.Reset();
  Flush();
}

std::string TerminfoTerminal::NormalText(std::string_view text) const {
  std::string out;
  for (const char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code == '\r' || code == '\n') {
      out += c;
      continue;
    }
    // The glyph the screen shows for the code, in the locale's encoding; where that is the
    // line-drawing set (which would need its own switch on this screen), its ASCII
    // look-alike.
    const Glyph& glyph = GlyphOf(code);
    if (glyph.altCharset) {
      out += AsciiFallback(code);
    } else {
      out.append(glyph.bytes.data(), glyph.length);
    }
  }
  return out;
}

void TerminfoTerminal::ShowNormal(std::string_view text, bool clearFirst) {
  if (state_ != kSuspended) return;
  if (clearFirst) WriteAll(outFd_, s_.clear);
  // Code page 437 as the viewer's glyphs: no byte of the text reaches the terminal raw,
  // so none can be taken for a control (an Esc in a program's name from a launch line).
  WriteAll(outFd_, NormalText(text));
}

PcKey TerminfoTerminal::WaitKeyNormal() {
  if (state_ != kSuspended) return Plain(0);
  // Keys one at a time and unechoed, but the screen stays the normal one. As at every
  // other key wait, Ctrl-C, Ctrl-Z, Ctrl-\ and Ctrl-S arrive as keys (the caller plays
  // Ctrl-Break for Ctrl-C), not as signals or flow control.
  termios saved;
  if (tcgetattr(inFd_, &saved) != 0) return Plain(0);
  termios keys = saved;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
  keys.c_iflag &= static_cast<tcflag_t>(~IXON);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  tcsetattr(inFd_, TCSANOW, &keys);
  decoder_.Reset();
  while (inputOpen_ && !WaitKey(-1)) {
  }
  const PcKey key = decoder_.HasKey() ? decoder_.TakeKey() : Plain(0);
  tcsetattr(inFd_, TCSANOW, &saved);
  return key;
}

void TerminfoTerminal::Restore() {
  if (state_ == kClosed) return;
  if (state_ == kActive) {
    const bool drawn = shownLines_ != 0;
    HandBack();
    if (drawn) out_.append(clear_.data(), clearLength_);
    Flush();
  }
  state_ = kClosed;
  // Not from the background (a stopped job that its shell ends): the terminal is the
  // shell's then, in the modes it set.
  if (InForeground()) tcsetattr(outFd_, TCSADRAIN, &savedModes_);
}

void TerminfoTerminal::EmergencyRestore() noexcept {
  if (state_ != kActive) return;
  state_ = kClosed;
  tcsetattr(outFd_, TCSANOW, &savedModes_);
  const int index = emergencyIndex_;
  WriteAll(outFd_, std::string_view(emergency_[index].data(), emergencyLength_[index]));
  if (shownLines_ != 0) WriteAll(outFd_, std::string_view(clear_.data(), clearLength_));
}

void TerminfoTerminal::WriteAfterRestore(std::string_view text) {
  std::fflush(nullptr);
  WriteAll(outFd_, text);
}

}  // namespace lectern
