// The header test shared by the viewer's entry and lectern-bind --dump.
#include "store/image_check.h"

#include <cstring>

#include "store/image.h"

namespace lectern::image {
namespace {

// 16800 as "16,800".
std::string Grouped(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Over(const std::string& what, std::size_t value, std::size_t most) {
  return what + " " + std::to_string(value) + ", the most is " + Grouped(most);
}

// The string fields in use, by their length bytes (an unused entry holds filler).
[[nodiscard]] Error StringFault(const Manuscript& m, const char* what, std::size_t first, int count, std::size_t stride,
                                std::size_t most) {
  for (int k = 1; k <= count; ++k) {
    std::size_t length = m.Byte(first + stride * static_cast<std::size_t>(k - 1));
    if (length > most) return Over(std::string(what) + " " + std::to_string(k) + " length", length, most);
  }
  return std::nullopt;
}

}  // namespace

Error ImageFault(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kImageSize) return "size " + std::to_string(bytes.size()) + ", not " + Grouped(kImageSize);
  const Manuscript m(const_cast<std::uint8_t*>(bytes.data()));  // only read
  const std::size_t n = m.LineCount(), backdrop = m.BackdropLineCount();
  if (n == 0) return "line count 0, the least is 1";
  if (n > kMaxLines) return Over("line count", n, kMaxLines);
  if (n + backdrop > kMaxLines) {
    return std::to_string(n) + " lines and " + std::to_string(backdrop) + " backdrop lines make " +
           std::to_string(n + backdrop) + ", the most is " + Grouped(kMaxLines);
  }
  if (m.SplitLine() < 1 || m.SplitLine() > n) {
    return "block A ends at line " + std::to_string(m.SplitLine()) + ", outside lines 1 to " + std::to_string(n);
  }

  if (m.Byte(kShortTitle) > kShortTitleMax) {
    return Over("short title length", m.Byte(kShortTitle), kShortTitleMax);
  }
  if (m.TitleLineCount() > kMaxTitleLines) return Over("title line count", m.TitleLineCount(), kMaxTitleLines);
  if (auto fault = StringFault(m, "title line", kTitleLines, m.TitleLineCount(), 41, kTitleLineMax)) return fault;
  if (m.InfoLineCount() > kMaxInfoLines) return Over("information line count", m.InfoLineCount(), kMaxInfoLines);
  if (auto fault = StringFault(m, "information line", kInfoLines, m.InfoLineCount(), 59, kInfoLineMax)) {
    return fault;
  }

  const int sections = m.SectionCount(), titles = m.SectionTitleCount();
  if (sections > static_cast<int>(kMaxSections)) return Over("section count", sections, kMaxSections);
  if (titles > static_cast<int>(kMaxSectionTitles)) {
    return Over("section title count", titles, kMaxSectionTitles);
  }
  // Title k names section k.
  if (titles > sections)
    return std::to_string(titles) + " section titles but " + std::to_string(sections) + " sections";
  if (auto fault = StringFault(m, "section title", kSectionTitles, titles, 41, kSectionTitleMax)) return fault;
  for (int k = 1; k <= sections; ++k) {
    std::size_t start = m.SectionStart(k);
    if (start < 1 || start > n) {
      return "section " + std::to_string(k) + " starts at line " + std::to_string(start) + ", outside lines 1 to " +
             std::to_string(n);
    }
    if (k > 1 && start <= m.SectionStart(k - 1)) {
      return "section " + std::to_string(k) + " starts at line " + std::to_string(start) + ", not after section " +
             std::to_string(k - 1) + " (line " + std::to_string(m.SectionStart(k - 1)) + ")";
    }
  }

  for (std::size_t i = 0; i < kPhraseCount; ++i) {
    std::size_t length = m.Byte(kPhraseTableOffset + kPhraseEntry * i);
    if (length > kPhraseMax) {
      return Over("phrase for code " + std::to_string(kFirstPhraseCode + i) + " length", length, kPhraseMax);
    }
  }

  // A line is sound when a line end follows its start inside its block, that is when it
  // starts at or before the block's last 13.
  // A block's text is followed by zeros up to its end: the last line end is found by
  // the C library's backward scan rather than a byte at a time through them.
  std::optional<std::size_t> lastEnd[2];
  for (int b = 0; b < 2; ++b) {
    const std::uint8_t* block = bytes.data() + (b == 0 ? kBlockAOffset : kBlockBOffset);
    if (const void* end = memrchr(block, kLineEnd, kBlockSize))
      lastEnd[b] = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - block);
  }
  const std::size_t all = n + (m.BackdropFlag() ? backdrop : 0);
  for (std::size_t k = 1; k <= all; ++k) {
    int b = k <= m.SplitLine() ? 0 : 1;
    std::size_t start = m.LineIndex(static_cast<int>(k));
    if (!lastEnd[b] || start > *lastEnd[b]) {
      std::string line = k <= n ? "line " + std::to_string(k) : "backdrop line " + std::to_string(k - n);
      return line + " starts at offset " + std::to_string(start) + " of block " + (b == 0 ? "A" : "B") +
             ", with no line end after it in the block";
    }
  }
  return std::nullopt;
}

}  // namespace lectern::image
