// The manuscript image view: every read is bounded by the image and by the field it
// belongs to, so a damaged length byte can never lead a reader into a neighbour.
#include "store/image.h"

#include <algorithm>

namespace lectern::image {

std::string_view Manuscript::String(std::size_t offset, std::size_t capacity) const {
  // Unused entries carry the build's 0x49 filler as their length; clamp to the field.
  std::size_t length = std::min<std::size_t>(Byte(offset), capacity);
  return {reinterpret_cast<const char*>(bytes_ + offset + 1), length};
}

void Manuscript::SetSectionTitle(int k, std::string_view title) {
  if (k < 1 || k > static_cast<int>(kMaxSectionTitles)) return;
  std::size_t offset = SectionTitleOffset(k);
  std::size_t length = std::min(title.size(), kSectionTitleMax);
  bytes_[offset] = static_cast<std::uint8_t>(length);
  std::copy_n(title.data(), length, reinterpret_cast<char*>(bytes_ + offset + 1));
}

std::string_view Manuscript::Phrase(std::uint8_t code) const {
  if (code < kFirstPhraseCode || code > kLastPhraseCode) return {};
  std::size_t entry = kPhraseTableOffset + kPhraseEntry * static_cast<std::size_t>(code - kFirstPhraseCode);
  std::size_t length = std::min<std::size_t>(bytes_[entry], kPhraseMax);
  return {reinterpret_cast<const char*>(bytes_ + entry + 1), length};
}

Manuscript::Block Manuscript::SelectBlock(int line) const {
  bool inA = line <= static_cast<int>(SplitLine());
  return Block{bytes_ + (inA ? kBlockAOffset : kBlockBOffset)};
}

}  // namespace lectern::image
