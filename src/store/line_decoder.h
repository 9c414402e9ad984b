// Decoding stored lines into text: ReadRun for the runs of run lines (shared with the
// screen renderer) and LineText for the plain text of a whole line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/short_string.h"
#include "store/image.h"

namespace lectern::image {

enum class LineKind : std::uint8_t { kPlain, kRaw, kAttributeRun, kCharacterRun };

// The values of the last run read; a value missing from the data keeps the previous one.
struct Run {
  std::uint8_t attr = 0;
  std::uint8_t ch = ' ';
  std::uint8_t count = 0;
};

// Reads the run at pos of block and moves pos past it. kind is kAttributeRun or
// kCharacterRun; in a character-run line run.attr is set to normalAttr. At the line end
// (13) nothing is read and pos stays.
void ReadRun(const Manuscript::Block& block, std::size_t& pos, LineKind kind, std::uint8_t normalAttr, Run& run);

// The code itself, or a space for codes below 32.
constexpr std::uint8_t Printable(std::uint8_t code) { return code < 32 ? ' ' : code; }

struct LineTextResult {
  ShortString text;
  bool isRunLine = false;
};

// The plain text of a line (empty for line numbers above totalLines or below 1): tabs as
// eight spaces, phrases expanded, style codes kept only when keepStyles, run lines as
// their characters (Printable). Cut at 255 characters.
enum class Styles : std::uint8_t { kDrop, kKeep };
LineTextResult LineText(const Manuscript& manuscript, int line, int totalLines, Styles styles);

}  // namespace lectern::image
