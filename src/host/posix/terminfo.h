// Reading the current terminfo entry (after setupterm or newterm).
#pragma once

#include <functional>

namespace lectern {

// The entry's string capability of that name; nullptr when the entry does not have it
// or the name is not a string capability.
const char* TerminfoString(const char* name);

// Runs use with the terminfo entry of term current (read for the terminal on fd), then
// puts back the entry that was current. false, without running use, when terminfo does
// not know term.
bool WithTerminfoEntry(const char* term, int fd, const std::function<void()>& use);

// Whether the terminal type term can show a full screen: terminfo knows it and it can
// move the cursor to any cell. Leaves the current terminfo entry (if any) as it was.
enum class TerminalKind : unsigned char { kUnknown, kNoCursorAddressing, kFullScreen };
TerminalKind KindOfTerminal(const char* term, int fd);

}  // namespace lectern
