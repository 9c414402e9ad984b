// The ncursesw terminal backend: colours, glyphs, the batched update, key input,
// handing the terminal to a child program and giving it back.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include "host/posix/ncurses_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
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

// A terminfo string without its padding ("$<2>"), fit to be written raw.
std::string Unpadded(const char* s) {
  std::string out;
  if (s == nullptr) return out;
  for (const char* p = s; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::string Capability(const char* name) { return Unpadded(TerminfoString(name)); }

// The line-drawing character that stands in for a code page 437 code whose glyph the
// locale cannot show; nullptr when there is none.
const cchar_t* LineDrawingFor(std::uint8_t code) {
  switch (code) {
    case 0x04: return WACS_DIAMOND;
    case 0x07:
    case 0xF9:
    case 0xFA: return WACS_BULLET;
    case 0x10:
    case 0x1A: return WACS_RARROW;
    case 0x11:
    case 0x1B: return WACS_LARROW;
    case 0x18:
    case 0x1E: return WACS_UARROW;
    case 0x19:
    case 0x1F: return WACS_DARROW;
    case 0x9C: return WACS_STERLING;
    case 0xB0:
    case 0xB1:
    case 0xB2: return WACS_CKBOARD;
    case 0xB3:
    case 0xBA: return WACS_VLINE;
    case 0xC4:
    case 0xCD: return WACS_HLINE;
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB9: return WACS_RTEE;
    case 0xC3:
    case 0xC6:
    case 0xC7:
    case 0xCC: return WACS_LTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0: return WACS_BTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2: return WACS_TTEE;
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8: return WACS_PLUS;
    case 0xB7:
    case 0xB8:
    case 0xBB:
    case 0xBF: return WACS_URCORNER;
    case 0xBC:
    case 0xBD:
    case 0xBE:
    case 0xD9: return WACS_LRCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4: return WACS_LLCORNER;
    case 0xC9:
    case 0xD5:
    case 0xD6:
    case 0xDA: return WACS_ULCORNER;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
    case 0xFE: return WACS_BLOCK;
    case 0xE3: return WACS_PI;
    case 0xF1: return WACS_PLMINUS;
    case 0xF2: return WACS_GEQUAL;
    case 0xF3: return WACS_LEQUAL;
    case 0xF8: return WACS_DEGREE;
    default: return nullptr;
  }
}

// Every byte of text to fd, as far as the descriptor takes them. Only write(2): a
// signal handler calls this too.
void WriteAll(int fd, std::string_view text) noexcept {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Whether the locale's character set holds wc as one character a column wide: a UTF-8
// locale holds every glyph, an 8-bit one (Latin-1, KOI8-R, ...) those of its 256.
bool LocaleShows(wchar_t wc) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, wc, &state) != static_cast<std::size_t>(-1) && wcwidth(wc) == 1;
}

std::string UnknownTerminal(const char* term) {
  return std::string("terminal type \"") + term + "\" is not known to terminfo";
}

bool NoColorRequested() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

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

std::unique_ptr<NcursesTerminal> NcursesTerminal::Open(int inFd, int outFd, std::string& error) {
  std::unique_ptr<NcursesTerminal> terminal(new NcursesTerminal());
  if (!terminal->Setup(inFd, outFd, error)) return nullptr;
  return terminal;
}

bool NcursesTerminal::Setup(int inFd, int outFd, std::string& error) {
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
  switch (KindOfTerminal(term, outFd)) {
    case TerminalKind::kUnknown: error = UnknownTerminal(term); return false;
    case TerminalKind::kNoCursorAddressing:
      error = std::string("terminal type \"") + term + "\" cannot move the cursor, so it cannot show a full screen";
      return false;
    case TerminalKind::kFullScreen: break;
  }
  inFd_ = inFd;
  outFd_ = outFd;
  // The size the kernel reports wins over LINES and COLUMNS left in the environment
  // by a shell that has since been resized.
  use_tioctl(TRUE);
  // Closed on exec: a program the viewer starts gets the terminal on 0, 1 and 2 only.
  FILE* out = fdopen(fcntl(outFd, F_DUPFD_CLOEXEC, 0), "w");
  FILE* in = fdopen(fcntl(inFd, F_DUPFD_CLOEXEC, 0), "r");
  SCREEN* screen = (out && in) ? newterm(term, out, in) : nullptr;
  if (screen == nullptr) {
    if (out) std::fclose(out);
    if (in) std::fclose(in);
    error = UnknownTerminal(term);
    return false;
  }
  screen_ = screen;
  outFile_ = out;
  inFile_ = in;
  state_ = kActive;
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  // ncurses would cut an update short when keys are waiting; the viewer presents
  // exactly when it waits, so every update must finish.
  typeahead(-1);
  idlok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  // ncurses 6.4 takes a screen that has never been through endwin for one that a
  // low-level terminfo program drives, and writes its output out at every cursor
  // movement: some forty writes for a first screen, five for a line step. Once round
  // through endwin, before anything is drawn, and each update goes out in one write.
  // The round ends here, with the screen taken again before the cursor is hidden:
  // terminals that keep the cursor's visibility with the saved cursor then show it
  // again when the viewer gives the screen back.
  def_prog_mode();
  endwin();
  doupdate();
  rows_ = LINES;
  columns_ = COLS;

  const std::string_view name(term);
  xtermLike_ = name.starts_with("xterm") || tigetflag("XT") > 0;
  if (xtermLike_) {
    PutString(kSaveReadersModes);
    PutString(kMetaSendsEscapeOn);
    handBack_ = kRestoreReadersModes;
  }
  // Without an alternate screen the viewer's page would stay when the terminal is given
  // back, with the shell's prompt written over its status line: the screen is cleared
  // instead, in the terminal's own colours, with the cursor at the top left.
  if (Capability("smcup").empty() || Capability("rmcup").empty()) {
    const std::string clear = Capability("sgr0") + Capability("clear");
    clearLength_ = std::min(clear.size(), clear_.size());
    std::memcpy(clear_.data(), clear.data(), clearLength_);
  }

  SetupColours(!NoColorRequested());
  SetupGlyphs();
  // The key table is built at the first wait for a key, after the first screen has gone
  // out: the reader sees the screen that much sooner.
  tableFamily_ = KeyFamilyOf(name);

  // What a fatal signal writes: attributes off, cursor shown, full scroll region,
  // the normal screen back, the reader's modes back.
  std::string reset = Capability("sgr0") + Capability("cnorm");
  if (const char* csr = TerminfoString("csr")) reset += Unpadded(tiparm(csr, 0, rows_ - 1));
  reset += Capability("rmcup");
  reset += handBack_;
  emergencyLength_ = std::min(reset.size(), emergency_.size());
  std::memcpy(emergency_.data(), reset.data(), emergencyLength_);
  return true;
}

NcursesTerminal::~NcursesTerminal() {
  Restore();
  if (screen_) delscreen(static_cast<SCREEN*>(screen_));
  if (outFile_) std::fclose(outFile_);
  if (inFile_) std::fclose(inFile_);
}

void NcursesTerminal::SetupColours(bool wanted) {
  depth_ = ColourDepth::kMonochrome;
  if (!wanted || !has_colors() || start_color() != OK) return;
  // Every cell the viewer draws has a pair of its own, so pair 0 can be the terminal's
  // own colours: ncurses ends each update by going back to pair 0, which then costs no
  // colour sequence, and columns past the 80 show the terminal's background.
  (void)use_default_colors();
  depth_ = DepthFor(COLORS, COLOR_PAIRS);
}

void NcursesTerminal::SetupGlyphs() {
  for (int code = 0; code < 256; ++code) {
    Glyph& g = glyphs_[code];
    g = {static_cast<wchar_t>(AsciiFallback(static_cast<std::uint8_t>(code))), 0};
    const auto wc = static_cast<wchar_t>(cp437::ToUnicode(static_cast<std::uint8_t>(code)));
    if (LocaleShows(wc)) {
      g.ch = wc;
    } else if (const cchar_t* line = LineDrawingFor(static_cast<std::uint8_t>(code))) {
      wchar_t wch[CCHARW_MAX + 1] = {};
      attr_t attrs = 0;
      short pair = 0;
      if (getcchar(line, wch, &attrs, &pair, nullptr) != ERR && wch[0] != 0) g = {wch[0], attrs & A_ALTCHARSET};
    }
  }
}

short NcursesTerminal::PairFor(int foreground, int background) {
  short& pair = pairs_[foreground * 16 + background];
  if (pair != 0) return pair;
  if (nextPair_ < COLOR_PAIRS && nextPair_ <= 256 &&
      init_pair(static_cast<short>(nextPair_), static_cast<short>(foreground), static_cast<short>(background)) == OK) {
    pair = static_cast<short>(nextPair_++);
    return pair;
  }
  // Out of pairs (a terminal with very few): keep the background right, which is
  // what the eye reads as the screen's layout.
  for (int fg = 0; fg < 16; ++fg)
    if (pairs_[fg * 16 + background] != 0) return pairs_[fg * 16 + background];
  return 0;
}

// Straight to the terminal: ncurses' putp would leave it in stdio's buffer until exit.
// Callers send it where ncurses has nothing buffered (before the first update, right
// after endwin).
void NcursesTerminal::PutString(const char* s) { WriteAfterRestore(s); }

void NcursesTerminal::DrawCell(int col, int row, std::uint8_t ch, std::uint8_t attr, bool blinking) {
  const CellLook look = LookOf(attr, blinking, depth_);
  Glyph glyph = glyphs_[ch];
  if (look.blank) glyph = {L' ', 0};
  attr_t attrs = glyph.extra;
  if (look.bold) attrs |= A_BOLD;
  if (look.underline) attrs |= A_UNDERLINE;
  if (look.reverse) attrs |= A_REVERSE;
  if (look.blink) attrs |= A_BLINK;
  short pair = 0;
  if (depth_ != ColourDepth::kMonochrome) {
    int fg = look.foreground;
    // An invisible character needs no pair of its own: any foreground will do.
    if (look.blank) fg = look.background == 0 ? 7 : 0;
    pair = PairFor(fg, look.background);
  }
  const wchar_t text[2] = {glyph.ch, 0};
  cchar_t cell;
  setcchar(&cell, text, attrs, pair, nullptr);
  // The bottom-right cell reports an error (the cursor cannot advance past it) but is
  // drawn all the same.
  (void)mvwadd_wch(stdscr, row - 1, col - 1, &cell);
}

void NcursesTerminal::ApplyScroll(const ScrollHint& hint, int shownRows) {
  const int n = hint.lines;
  if (n == 0 || hint.top < 1 || hint.bottom > shownRows || hint.top > hint.bottom) return;
  const int height = hint.bottom - hint.top + 1;
  const int moved = std::abs(n);
  auto rowOf = [&](int row) { return shown_.begin() + (row - 1) * TextMemory::kColumns; };
  if (moved >= height) {
    std::fill(rowOf(hint.top), rowOf(hint.bottom + 1), kUnknown);
    return;
  }
  // ncurses sees the lines move in its own screen and sends a scroll of the region
  // instead of redrawing it; the shadow moves the same way.
  wsetscrreg(stdscr, hint.top - 1, hint.bottom - 1);
  scrollok(stdscr, TRUE);
  wscrl(stdscr, -n);
  scrollok(stdscr, FALSE);
  wsetscrreg(stdscr, 0, LINES - 1);
  if (n < 0) {
    std::copy(rowOf(hint.top + moved), rowOf(hint.bottom + 1), rowOf(hint.top));
    std::fill(rowOf(hint.bottom + 1 - moved), rowOf(hint.bottom + 1), kUnknown);
  } else {
    std::copy_backward(rowOf(hint.top), rowOf(hint.bottom + 1 - moved), rowOf(hint.bottom + 1));
    std::fill(rowOf(hint.top), rowOf(hint.top + moved), kUnknown);
  }
}

void NcursesTerminal::Present(TextMemory& memory, const CursorView& cursor, bool blinking) {
  std::vector<ScrollHint> hints = memory.TakeScrollHints();
  // A screen that stands as presented costs nothing, not even the look at the signals
  // (the key wait that follows every presentation looks at them): a long find presents
  // at every check for Esc.
  if (state_ == kActive && hints.empty() && blinking == shownBlinking_ &&
      std::min(memory.Rows(), LINES) == shownRows_ && LINES == shownLines_ && COLS == shownCols_ &&
      presentedBytes_.size() == memory.SizeBytes() && CursorPlace(cursor, shownRows_) == presentedCursorAt_ &&
      CursorShape(cursor, shownRows_) == cursorShape_ &&
      std::memcmp(presentedBytes_.data(), memory.data(), memory.SizeBytes()) == 0)
    return;
  CheckWatched();
  if (state_ != kActive) return;

  const int rows = std::min(memory.Rows(), LINES);
  const int cols = std::min(TextMemory::kColumns, COLS);
  const std::size_t cells = static_cast<std::size_t>(memory.Rows()) * TextMemory::kColumns;
  if (rows != shownRows_ || LINES != shownLines_ || COLS != shownCols_ || blinking != shownBlinking_ ||
      shown_.size() != cells) {
    // A new size (the terminal was resized) or a new meaning of bit 7: draw it all.
    shown_.assign(cells, kUnknown);
    if (LINES != shownLines_ || COLS != shownCols_) {
      if (shownLines_ != 0) clearok(curscr, TRUE);
      wclear(stdscr);
    }
    shownRows_ = rows;
    shownLines_ = LINES;
    shownCols_ = COLS;
    shownBlinking_ = blinking;
    presentedBytes_.clear();
  } else {
    for (const ScrollHint& hint : hints) ApplyScroll(hint, rows);
  }

  // Most presentations change a row or two (a key, the progress of a find): a row whose
  // bytes are those presented last time, with no scroll since, is not looked at cell by
  // cell, and with nothing changed at all ncurses is not called.
  const std::uint8_t* bytes = memory.data();
  const bool compareRows = hints.empty() && presentedBytes_.size() == memory.SizeBytes();
  bool changed = !compareRows;
  for (int row = 1; row <= rows; ++row) {
    const std::size_t at = static_cast<std::size_t>(TextMemory::Offset(1, row));
    if (compareRows && std::memcmp(bytes + at, presentedBytes_.data() + at, TextMemory::kRowBytes) == 0) continue;
    changed = true;
    std::uint32_t* shownRow = &shown_[static_cast<std::size_t>(row - 1) * TextMemory::kColumns];
    for (int col = 1; col <= cols; ++col) {
      const std::uint8_t ch = bytes[at + 2 * (col - 1)], attr = bytes[at + 2 * (col - 1) + 1];
      const std::uint32_t value = static_cast<std::uint32_t>(attr) << 8 | ch;
      std::uint32_t& shown = shownRow[col - 1];
      if (shown == value) continue;
      DrawCell(col, row, ch, attr, blinking);
      shown = value;
    }
  }
  presentedBytes_.assign(bytes, bytes + memory.SizeBytes());

  const int shape = CursorShape(cursor, rows);
  const bool onScreen = shape != 0;
  const int cursorAt = CursorPlace(cursor, rows);
  if (!changed && shape == cursorShape_ && cursorAt == presentedCursorAt_) return;
  presentedCursorAt_ = cursorAt;
  if (shape != cursorShape_) {
    // A terminal that cannot show the tall shape shows the normal one.
    if (curs_set(shape) == ERR && shape == 2) curs_set(1);
    cursorShape_ = shape;
  }
  leaveok(stdscr, onScreen ? FALSE : TRUE);
  if (onScreen) wmove(stdscr, cursor.row - 1, cursor.col - 1);
  wnoutrefresh(stdscr);
  const int linesBefore = LINES, colsBefore = COLS;
  doupdate();
  // ncurses takes a new terminal size (SIGWINCH) inside doupdate: draw again for it
  // at once rather than at the next key.
  if ((LINES != linesBefore || COLS != colsBefore) && !redrawing_) {
    redrawing_ = true;
    Present(memory, cursor, blinking);
    redrawing_ = false;
  }
}

int NcursesTerminal::CursorShape(const CursorView& cursor, int rows) const {
  const bool onScreen = cursor.visible && cursor.row >= 1 && cursor.row <= rows && cursor.col >= 1 &&
                        cursor.col <= std::min(TextMemory::kColumns, COLS);
  return onScreen ? (cursor.block ? 2 : 1) : 0;
}

int NcursesTerminal::CursorPlace(const CursorView& cursor, int rows) const {
  return CursorShape(cursor, rows) != 0 ? cursor.row * 256 + cursor.col : 0;
}

void NcursesTerminal::FollowSize() {
  winsize size{};
  if (ioctl(outFd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  rows_ = size.ws_row;
  columns_ = size.ws_col;
  // ncurses learns the size here, not from a signal handler of its own (the guard's
  // handler was in place first); the next update then draws the whole screen anew.
  if (state_ == kActive) resize_term(rows_, columns_);
  resized_ = true;
}

void NcursesTerminal::WatchDescriptor(int fd, std::function<void()> handler) {
  watchedFd_ = fd;
  onWatched_ = std::move(handler);
}

void NcursesTerminal::CheckWatched() {
  if (watchedFd_ < 0 || !onWatched_) return;
  pollfd p{watchedFd_, POLLIN, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP))) onWatched_();
}

bool NcursesTerminal::WaitKey(int timeoutMs) {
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

PcKey NcursesTerminal::TakeKey() { return decoder_.HasKey() ? decoder_.TakeKey() : Plain(0); }

void NcursesTerminal::Bell() {
  // At once, not with the next update: the bell goes with what the program does now.
  if (state_ == kActive) (void)beep();
}

void NcursesTerminal::Suspend() {
  if (state_ != kActive) return;
  def_prog_mode();
  endwin();
  PutString(handBack_.c_str());
  state_ = kSuspended;
}

void NcursesTerminal::Resume() {
  if (state_ != kSuspended) return;
  reset_prog_mode();
  state_ = kActive;
  if (xtermLike_) PutString(kMetaSendsEscapeOn);
  // The child drew over the screen: the next update sends it all again.
  clearok(curscr, TRUE);
  cursorShape_ = -1;
  decoder_.Reset();
  wnoutrefresh(stdscr);
  doupdate();
}

std::string NcursesTerminal::NormalText(std::string_view text) const {
  std::string out;
  std::mbstate_t state{};
  char bytes[MB_LEN_MAX];
  for (const char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code == '\r' || code == '\n') {
      out += c;
      continue;
    }
    // The glyph the screen shows for the code, in the locale's encoding; where that is the
    // line-drawing set (which would need its own switch on this screen) or cannot be
    // encoded, its ASCII look-alike.
    const Glyph& glyph = glyphs_[code];
    const std::size_t n = glyph.extra == 0 ? std::wcrtomb(bytes, glyph.ch, &state) : static_cast<std::size_t>(-1);
    if (n == static_cast<std::size_t>(-1)) {
      state = std::mbstate_t{};
      out += AsciiFallback(code);
    } else {
      out.append(bytes, n);
    }
  }
  return out;
}

void NcursesTerminal::ShowNormal(std::string_view text, bool clearFirst) {
  if (state_ != kSuspended) return;
  if (clearFirst) PutString(Capability("clear").c_str());
  // Code page 437 as the viewer's glyphs: no byte of the text reaches the terminal raw,
  // so none can be taken for a control (an Esc in a program's name from a launch line).
  WriteAfterRestore(NormalText(text));
}

PcKey NcursesTerminal::WaitKeyNormal() {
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

void NcursesTerminal::Restore() {
  if (state_ == kClosed) return;
  if (state_ == kActive) {
    endwin();
    PutString(handBack_.c_str());
    if (shownLines_ != 0) WriteAfterRestore(std::string_view(clear_.data(), clearLength_));
  }
  state_ = kClosed;
  // Not from the background (a stopped job that its shell ends): the terminal is the
  // shell's then, in the modes it set.
  const pid_t foreground = tcgetpgrp(outFd_);
  if (foreground < 0 || foreground == getpgrp()) tcsetattr(outFd_, TCSADRAIN, &savedModes_);
}

void NcursesTerminal::EmergencyRestore() noexcept {
  if (state_ != kActive) return;
  state_ = kClosed;
  tcsetattr(outFd_, TCSANOW, &savedModes_);
  WriteAll(outFd_, std::string_view(emergency_.data(), emergencyLength_));
  if (shownLines_ != 0) WriteAll(outFd_, std::string_view(clear_.data(), clearLength_));
}

void NcursesTerminal::WriteAfterRestore(std::string_view text) {
  std::fflush(nullptr);
  WriteAll(outFd_, text);
}

}  // namespace lectern
