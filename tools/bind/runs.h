// Run lines: a line of the image drawn from runs of one character, either in the text's
// normal attribute (character-run line) or in attributes of its own (attribute-run line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bind/source.h"
#include "store/image.h"

namespace lectern::bind {

// The stored bytes (kind byte first, no line end) of a character-run line showing chars.
std::string CharacterRunLine(std::string_view chars);

// The stored bytes of an attribute-run line showing cells.
std::string AttributeRunLine(const std::vector<Cell>& cells);

// The cells of run line k of an image, as the renderer draws them (a character-run line
// in normalAttr), at most the first `most` of them. Empty for a line that is not a run line.
std::vector<Cell> ReadRunLine(const image::Manuscript& manuscript, int line, std::uint8_t normalAttr,
                              std::size_t most = SIZE_MAX);

}  // namespace lectern::bind
