// Reading the current terminfo entry.
#include "platform/terminfo.h"

#include <curses.h>
#include <term.h>

namespace lectern {

const char* TerminfoString(const char* name) {
  // tigetstr answers (char*)-1 for a name that is not a string capability and nullptr
  // for one the entry leaves out; both mean "not there" to every caller.
  const char* s = tigetstr(name);
  return s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

}  // namespace lectern
