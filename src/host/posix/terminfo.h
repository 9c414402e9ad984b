// Reading the current terminfo entry (after setupterm), through libtinfo alone.
#pragma once

#include <functional>
#include <string>

namespace lectern {

// The entry's string capability of that name; nullptr when the entry does not have it
// or the name is not a string capability.
const char* TerminfoString(const char* name);
// The entry's boolean capability of that name (false when absent), and its numeric one
// (-1 when absent).
bool TerminfoFlag(const char* name);
int TerminfoNumber(const char* name);
// A parameterised string with its parameters filled in (tiparm); empty for nullptr.
std::string TerminfoParam(const char* s, int first, int second = 0);

// Runs use with the terminfo entry of term current (read for the terminal on fd), then
// puts back the entry that was current. false, without running use, when terminfo does
// not know term.
bool WithTerminfoEntry(const char* term, int fd, const std::function<void()>& use);

// Whether the terminal type term can show a full screen: terminfo knows it and it can
// move the cursor to any cell.
enum class TerminalKind : unsigned char { kUnknown, kNoCursorAddressing, kFullScreen };
// Makes the entry of term (read for the terminal on fd) the current one for good when it
// can show a full screen; otherwise leaves the current entry (if any) as it was.
TerminalKind UseTerminfoEntry(const char* term, int fd);

}  // namespace lectern
