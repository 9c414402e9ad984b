// Run lines. A value that is 13 or a 0 that the decoder could take for the start of an
// escape is written as an escape; every other value stands as its byte.
#include "bind/runs.h"

#include <algorithm>

#include "store/line_decoder.h"

namespace lectern::bind {
namespace {

// Works on the flat list because a 0 needs an escape only if the next stored byte would also be 0.
// Character 0 with a count of 5 is stored as 0 5, but with a count of 13 as 0 0 '0' 0 0 '3', since
// the escape for 13 itself starts with 0.
void AppendValues(std::string& out, const std::vector<std::uint8_t>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint8_t v = values[i];
    bool nextStartsWithZero = i + 1 < values.size() && (values[i + 1] == 0 || values[i + 1] == image::kLineEnd);
    if (v == image::kLineEnd) {
      // The literal is split so that the digit is not read as part of the octal escape before it,
      // and the length is given because the string holds zero bytes.
      out += std::string(
          "\0\0"
          "3",
          3);
    } else if (v == 0 && nextStartsWithZero) {
      out += std::string(
          "\0\0"
          "0",
          3);
    } else {
      out += static_cast<char>(v);
    }
  }
}

// Calls emit with the start and length of each run, comparing against the run's first element. A
// count must fit one byte, so 300 equal elements give runs of 255 and 45; n of 0 emits nothing.
template <typename Same, typename Emit>
void ForEachRun(std::size_t n, Same same, Emit emit) {
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i + 1;
    while (j < n && j - i < 255 && same(i, j)) ++j;
    emit(i, static_cast<std::uint8_t>(j - i));
    i = j;
  }
}

}  // namespace

// Stores pairs of character and count: "aaab" becomes 'a' 3 'b' 1. Empty input leaves the kind
// byte alone.
std::string CharacterRunLine(std::string_view chars) {
  std::vector<std::uint8_t> values;
  ForEachRun(
      chars.size(), [&](std::size_t a, std::size_t b) { return chars[a] == chars[b]; },
      [&](std::size_t i, std::uint8_t count) {
        values.push_back(static_cast<std::uint8_t>(chars[i]));
        values.push_back(count);
      });
  std::string out(1, static_cast<char>(image::kCharacterRunLine));
  AppendValues(out, values);
  return out;
}

std::string AttributeRunLine(const std::vector<Cell>& cells) {
  std::vector<std::uint8_t> values;
  ForEachRun(
      cells.size(), [&](std::size_t a, std::size_t b) { return cells[a] == cells[b]; },
      [&](std::size_t i, std::uint8_t count) {
        // Three values a run, in the order attribute, character, count.
        values.push_back(cells[i].attr);
        values.push_back(cells[i].ch);
        values.push_back(count);
      });
  std::string out(1, static_cast<char>(image::kAttributeRunLine));
  AppendValues(out, values);
  return out;
}

std::vector<Cell> ReadRunLine(const image::Manuscript& manuscript, int line, std::uint8_t normalAttr,
                              std::size_t most) {
  std::vector<Cell> cells;
  const image::Manuscript::Block block = manuscript.SelectBlock(line);
  const image::LineHead head = image::ReadLineHead(block, manuscript.LineStart(line), manuscript.PhraseCoding() != 0);
  if (!head.IsRunLine()) return cells;
  std::size_t pos = head.textStart;
  image::Run run;
  // A bare line end byte can only close the line, as AppendValues escapes a value of 13.
  while (block.At(pos) != image::kLineEnd && cells.size() < most) {
    image::ReadRun(block, pos, head.kind, normalAttr, run);
    // The last run is cut to fit: with most at 80 and 70 cells read, a run of 20 adds 10.
    cells.insert(cells.end(), std::min<std::size_t>(run.count, most - cells.size()), Cell{run.attr, run.ch});
  }
  return cells;
}

}  // namespace lectern::bind
