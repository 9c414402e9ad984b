// The key table a terminal's key decoder reads with: the sequences of its terminfo
// entry first, then the forms terminals send that terminfo does not list.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/posix/key_decoder.h"

namespace lectern {

// Terminals whose function keys above F12 do not follow xterm's numbering.
enum class KeyFamily : std::uint8_t { kXterm, kRxvt };

// The key table for the terminal whose terminfo entry is current (after setupterm or
// newterm): its key strings first, then the fallbacks.
std::vector<KeySequence> KeyTableFromTerminfo(KeyFamily family);

// The key table for a terminal type by name; empty when terminfo does not know it.
// Leaves the current terminfo entry (if any) as it was.
std::vector<KeySequence> KeyTableFor(const char* term);

// The family a TERM value belongs to.
KeyFamily KeyFamilyOf(std::string_view term);

}  // namespace lectern
