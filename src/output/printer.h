// The print command: the printer kind, scope, page length and two yes/no questions, then
// the lines with page headers, form feeds and the printer's own style sequences.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "output/output_scope.h"
#include "viewer/viewer.h"

namespace lectern {

void PrintText(Viewer& viewer, OutputState& output);

// A yes/no question on the status row offering value; Enter keeps it, Esc is no answer.
void AskYesNo(Viewer& viewer, const ShortString& question, bool& value);

// A whole number as the reader may type it: leading blanks, a sign, decimal digits or
// "$" and hexadecimal digits; nothing else, and within 16 bits signed.
[[nodiscard]] std::optional<int> ParseWholeNumber(std::string_view text);

}  // namespace lectern
