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

bool TerminfoFlag(const char* name) { return tigetflag(name) > 0; }

int TerminfoNumber(const char* name) {
  const int n = tigetnum(name);
  return n < 0 ? -1 : n;
}

std::string TerminfoParam(const char* s, int first, int second) {
  if (s == nullptr) return {};
  const char* filled = tiparm(s, first, second);
  return filled ? std::string(filled) : std::string();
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

TerminalKind UseTerminfoEntry(const char* term, int fd) {
  TERMINAL* saved = cur_term;
  int status = 0;
  if (setupterm(term, fd, &status) != OK) {
    if (cur_term != saved) set_curterm(saved);
    return TerminalKind::kUnknown;
  }
  if (TerminfoString("cup") != nullptr) return TerminalKind::kFullScreen;
  TERMINAL* mine = set_curterm(saved);
  if (mine != saved) del_curterm(mine);
  return TerminalKind::kNoCursorAddressing;
}

}  // namespace lectern
