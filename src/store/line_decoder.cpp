// Decoding of stored lines. Every read goes through Block::At, which answers a line end
// past the block, so no byte sequence can make the decoder leave its block or loop.
#include "store/line_decoder.h"

#include <algorithm>
#include <array>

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
  result.isRunLine = LineTextInto(manuscript, line, totalLines, styles, result.text);
  return result;
}

bool LineTextInto(const Manuscript& manuscript, int line, int totalLines, Styles styles, ShortString& text) {
  text.clear();
  if (line < 1 || line > totalLines) return false;
  const Manuscript::Block block = manuscript.SelectBlock(line);
  const LineHead head = ReadLineHead(block, manuscript.LineStart(line), manuscript.PhraseCoding() != 0);

  // Characters gather in a plain buffer and go into text at the end: this runs for
  // every line a find examines.
  char out[ShortString::kCapacity];
  std::size_t n = 0;
  if (head.IsRunLine()) {
    std::size_t pos = head.textStart;
    Run run;
    while (block.At(pos) != kLineEnd && n < sizeof out) {
      ReadRun(block, pos, head.kind, 0, run);
      const std::size_t count = std::min<std::size_t>(run.count, sizeof out - n);
      std::fill_n(out + n, count, static_cast<char>(Printable(run.ch)));
      n += count;
    }
    text.Assign(std::string_view(out, n));
    return true;
  }

  // What each stored byte is: a character, or one of the codes handled below.
  enum : std::uint8_t { kChar, kEnd, kTabCode, kStyle, kPhraseCode };
  static constexpr std::array<std::uint8_t, 256> kPlainKinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    kinds[kLineEnd] = kEnd;
    kinds[kTab] = kTabCode;
    for (int c = 0; c < 256; ++c)
      if (IsStyleCode(static_cast<std::uint8_t>(c))) kinds[static_cast<std::size_t>(c)] = kStyle;
    return kinds;
  }();
  static constexpr std::array<std::uint8_t, 256> kPhraseKinds = [] {
    std::array<std::uint8_t, 256> kinds = kPlainKinds;
    for (int c = kFirstPhraseCode; c <= kLastPhraseCode; ++c) kinds[static_cast<std::size_t>(c)] = kPhraseCode;
    return kinds;
  }();
  const std::uint8_t* kinds = head.phrases ? kPhraseKinds.data() : kPlainKinds.data();
  const bool keep = styles == Styles::kKeep;
  const std::uint8_t* at = block.bytes + std::min(head.textStart, kBlockSize);
  const std::uint8_t* const end = block.bytes + kBlockSize;  // past it the line ends
  while (at < end && n < sizeof out) {
    const std::uint8_t b = *at++;
    const std::uint8_t kind = kinds[b];
    if (kind == kChar || (kind == kStyle && keep)) {
      out[n++] = static_cast<char>(b);
    } else if (kind == kEnd) {
      break;
    } else if (kind == kTabCode) {
      const std::size_t count = std::min<std::size_t>(8, sizeof out - n);
      std::fill_n(out + n, count, ' ');
      n += count;
    } else if (kind == kPhraseCode) {
      const std::string_view phrase = manuscript.Phrase(b);
      const std::size_t count = std::min(phrase.size(), sizeof out - n);
      std::copy_n(phrase.data(), count, out + n);
      n += count;
    }
  }
  text.Assign(std::string_view(out, n));
  return false;
}

}  // namespace lectern::image
