// Decoding stored lines into text: ReadRun for the runs of run lines (shared with the
// screen renderer) and LineText for the plain text of a whole line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/image.h"
#include "text/short_string.h"

namespace lectern::image {

enum class LineKind : std::uint8_t { kPlain, kRaw, kAttributeRun, kCharacterRun };

// What the first bytes of a stored line say about the rest. Every reader of stored lines
// (the renderer, the decoder, find, output, the launcher, lectern-bind's dump) takes the
// line's kind and its marker from here, so that they all agree on where the text starts.
struct LineHead {
  LineKind kind = LineKind::kPlain;
  bool phrases = false;       // codes 127..254 in the text stand for phrases
  std::size_t textStart = 0;  // block offset past the kind byte or the raw-line marker
  // Block offset past a leading "-C-" (screen only) or "[X...]" (launch) marker; equal to
  // textStart when there is none. Run lines never have one.
  std::size_t markerEnd = 0;

  bool IsRunLine() const { return kind == LineKind::kAttributeRun || kind == LineKind::kCharacterRun; }
  bool HasMarker() const { return markerEnd != textStart; }
};

// The head of the line that starts at lineStart in block, in an image whose header says
// phraseCoding.
LineHead ReadLineHead(const Manuscript::Block& block, std::size_t lineStart, bool phraseCoding);
// The head of line k (1..16,800) of the manuscript.
LineHead ReadLineHead(const Manuscript& manuscript, int line);

// The length of the marker that a line's characters open with: 3 for "-C-"; for "[X"
// up to and including the first "]", or all the characters when there is none; 0 for
// none. at(i) gives character i, and the line end (13) at and past the end.
template <typename At>
constexpr std::size_t MarkerLengthOf(At at) {
  if (at(0) == '-' && at(1) == 'C' && at(2) == '-') return 3;
  if (at(0) != '[' || at(1) != 'X') return 0;
  std::size_t n = 2;
  while (at(n) != kLineEnd && at(n) != ']') ++n;
  return at(n) == ']' ? n + 1 : n;
}
constexpr std::size_t MarkerLength(std::string_view text) {
  return MarkerLengthOf(
      [text](std::size_t i) { return i < text.size() ? static_cast<std::uint8_t>(text[i]) : kLineEnd; });
}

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

// LineText into text, a string the caller keeps from line to line: a scan over many
// lines allocates and clears nothing per line. Returns whether the line is a run line.
bool LineTextInto(const Manuscript& manuscript, int line, int totalLines, Styles styles, ShortString& text);

}  // namespace lectern::image
