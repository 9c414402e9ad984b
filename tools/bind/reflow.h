// --width for plain text: paragraphs (runs of lines between blank lines, none of them
// indented) are filled to the width; every other line stays as written.
#pragma once

#include <string_view>

#include "bind/layout.h"

namespace lectern::bind {

// The source with its paragraphs filled to width columns. Kept as they are: directives
// and the blocks of art and backdrop, blank and indented lines, lines that hold box
// characters, control characters or a marker, and lines whose tags are faulty (so that
// the parser reports them where the author wrote them).
MappedSource ReflowPlain(std::string_view source, int width, bool strict);

}  // namespace lectern::bind
