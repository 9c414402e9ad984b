// From a parsed document to a manuscript image: the page-break character, the form of
// every line (plain and phrase-coded, raw, character run, attribute run), the phrase
// table, the layout, and a check that every line reads back as its source says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bind/source.h"
#include "store/image_writer.h"

namespace lectern::bind {

struct BindOutput {
  std::vector<std::uint8_t> image;  // kImageSize bytes; empty when errors is not
  std::vector<Diagnostic> errors;
  // What the viewer's decoder (LineText, styles kept) gives for lines 1..N and then for
  // the backdrop lines.
  std::vector<std::string> expected;
  image::ImageSpec spec;  // as laid out
  std::size_t storedBytes = 0;
  std::size_t mappedCharacters = 0;  // as Document has it
};

BindOutput BindDocument(const Document& document);

// Parse and bind in one step, for a source in memory.
BindOutput BindSource(std::string_view source, const ParseOptions& options);

}  // namespace lectern::bind
