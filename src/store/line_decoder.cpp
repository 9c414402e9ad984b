// Decoding of stored lines. Every read goes through Block::At, which answers a line end
// past the block, so no byte sequence can make the decoder leave its block or loop.
#include "store/line_decoder.h"

namespace lectern::image {
namespace {

constexpr std::uint8_t EscapedValue(std::uint8_t selector) {
  switch (selector) {
    case '1': return 9;
    case '2': return 10;
    case '3': return 13;
    case '4': return 26;
    case '5': return 27;
    default: return 0;
  }
}

// One value of a run. At the line end nothing is taken and value keeps what it had.
void ReadValue(const Manuscript::Block& block, std::size_t& pos, std::uint8_t& value) {
  std::uint8_t b = block.At(pos);
  if (b == kLineEnd) return;
  if (b == 0 && block.At(pos + 1) == 0) {
    std::uint8_t selector = block.At(pos + 2);
    if (selector == kLineEnd) {
      // An escape cut by the line end: taking its third byte would run into the next
      // line's bytes, so stop in front of the 13.
      value = 0;
      pos += 2;
      return;
    }
    value = EscapedValue(selector);
    pos += 3;
    return;
  }
  value = b;
  pos += 1;
}

}  // namespace

LineHead ReadLineHead(const Manuscript::Block& block, std::size_t lineStart, bool phraseCoding) {
  LineHead head;
  head.phrases = phraseCoding;
  std::size_t pos = lineStart;
  const std::uint8_t first = block.At(pos);
  if (first == kAttributeRunLine || first == kCharacterRunLine) {
    head.kind = first == kAttributeRunLine ? LineKind::kAttributeRun : LineKind::kCharacterRun;
    head.textStart = head.markerEnd = pos + 1;
    return head;
  }
  if (first == kRawLineMarker && phraseCoding) {
    // Without phrase coding a leading 1 is a character of the text.
    head.kind = LineKind::kRaw;
    head.phrases = false;
    ++pos;
  }
  head.textStart = pos;
  head.markerEnd = pos + MarkerLengthOf([&block, pos](std::size_t i) { return block.At(pos + i); });
  return head;
}

LineHead ReadLineHead(const Manuscript& manuscript, int line) {
  return ReadLineHead(manuscript.SelectBlock(line), manuscript.LineStart(line), manuscript.PhraseCoding() != 0);
}

void ReadRun(const Manuscript::Block& block, std::size_t& pos, LineKind kind, std::uint8_t normalAttr, Run& run) {
  if (block.At(pos) == kLineEnd) return;
  if (kind == LineKind::kAttributeRun) {
    ReadValue(block, pos, run.attr);
  } else {
    run.attr = normalAttr;
  }
  ReadValue(block, pos, run.ch);
  ReadValue(block, pos, run.count);
}

LineTextResult LineText(const Manuscript& manuscript, int line, int totalLines, Styles styles) {
  LineTextResult result;
  if (line < 1 || line > totalLines) return result;
  const Manuscript::Block block = manuscript.SelectBlock(line);
  const LineHead head = ReadLineHead(block, manuscript.LineStart(line), manuscript.PhraseCoding() != 0);
  std::size_t pos = head.textStart;

  if (head.IsRunLine()) {
    result.isRunLine = true;
    Run run;
    while (block.At(pos) != kLineEnd && !result.text.full()) {
      ReadRun(block, pos, head.kind, 0, run);
      result.text.Append(run.count, Printable(run.ch));
    }
    return result;
  }

  const bool phrases = head.phrases;
  bool keep = styles == Styles::kKeep;
  for (std::uint8_t b = block.At(pos); b != kLineEnd && !result.text.full(); b = block.At(++pos)) {
    if (b == kTab) {
      result.text.Append(8, ' ');
    } else if (phrases && b >= kFirstPhraseCode && b <= kLastPhraseCode) {
      result.text.Append(manuscript.Phrase(b));
    } else if (IsStyleCode(b)) {
      if (keep) result.text.push_back(b);
    } else {
      result.text.push_back(b);
    }
  }
  return result;
}

}  // namespace lectern::image
