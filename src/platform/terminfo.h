// Reading the current terminfo entry (after setupterm or newterm).
#pragma once

namespace lectern {

// The entry's string capability of that name; nullptr when the entry does not have it
// or the name is not a string capability.
const char* TerminfoString(const char* name);

}  // namespace lectern
