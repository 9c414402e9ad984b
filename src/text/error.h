// What a step that can fail hands back to its caller: nothing when it went through, else
// the words that say why, for the caller to show. The viewer and lectern-bind both use it;
// a std::optional<std::string> elsewhere is a value that may be missing, never an error.
#pragma once

#include <optional>
#include <string>

namespace lectern {

// Read as the optional it is: `if (const Error e = Step()) Show(*e);`. A step returns
// std::nullopt when it went through and the message when it did not, and is declared
// [[nodiscard]], so that no caller drops an error without a word.
using Error = std::optional<std::string>;

}  // namespace lectern
