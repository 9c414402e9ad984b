// The items of one stored line in the order the renderer meets them: characters,
// phrases, tabs, style codes, page breaks and runs, each with the screen columns it takes
// and where its characters stand in the line's plain text. The renderer draws from these
// items, and a caller that must know where a character of the plain text was drawn (find's
// highlight) asks the renderer, which lays the row out from the same items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/image.h"
#include "store/line_decoder.h"

namespace lectern {

enum class RowItem : std::uint8_t { kCharacter, kPhrase, kTab, kStyle, kPageBreak, kRun };

struct RowToken {
  RowItem kind = RowItem::kCharacter;
  int width = 0;          // screen columns the item takes
  std::uint8_t code = 0;  // the stored byte: the character, style code or phrase code
  std::string_view text;  // kPhrase: the phrase's characters
  image::Run run;         // kRun: the run as read (its count is the width)
  // Position (0-based) of the item's first character in the line's plain text, the text
  // that LineText gives with style codes dropped.
  int textPos = 0;
  // Part of the leading "-C-" or "[X...]" marker: in the plain text, never drawn.
  bool hidden = false;

  // Characters the item has in the plain text: its width, except a page break, which
  // is one character there and no column on screen.
  int TextLength() const { return kind == RowItem::kPageBreak ? 1 : width; }
};

// Reads the items of a line from its first text byte, the marker included (flagged
// hidden). The line must exist in the image (1..16,800).
class RowTokens {
 public:
  // normalAttr is the attribute a character-run line's runs take.
  RowTokens(const image::Manuscript& manuscript, int line, std::uint8_t normalAttr);

  const image::LineHead& Head() const { return head_; }
  // The next item into token; false at the line end.
  bool Next(RowToken& token);

 private:
  const image::Manuscript& manuscript_;
  image::Manuscript::Block block_;
  image::LineHead head_;
  std::size_t pos_;
  std::uint8_t pageBreak_;
  std::uint8_t normalAttr_;
  int textPos_ = 0;
  image::Run run_;  // a run value missing from the data keeps the previous run's
};

}  // namespace lectern
