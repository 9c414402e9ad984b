// Reading the current terminfo entry.
#include "host/posix/terminfo.h"

#include <curses.h>
#include <term.h>

namespace lectern {

const char* TerminfoString(const char* name) {
  // tigetstr answers (char*)-1 for a name that is not a string capability and nullptr
  // for one the entry leaves out; both mean "not there" to every caller.
  const char* s = tigetstr(name);
  return s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

bool WithTerminfoEntry(const char* term, int fd, const std::function<void()>& use) {
  TERMINAL* saved = cur_term;
  int status = 0;
  if (setupterm(term, fd, &status) != OK) {
    if (cur_term != saved) set_curterm(saved);
    return false;
  }
  use();
  TERMINAL* mine = set_curterm(saved);
  if (mine != saved) del_curterm(mine);
  return true;
}

TerminalKind KindOfTerminal(const char* term, int fd) {
  TerminalKind kind = TerminalKind::kUnknown;
  WithTerminfoEntry(term, fd, [&kind] {
    kind = TerminfoString("cup") ? TerminalKind::kFullScreen : TerminalKind::kNoCursorAddressing;
  });
  return kind;
}

}  // namespace lectern
