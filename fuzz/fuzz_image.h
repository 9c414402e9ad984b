// Arbitrary manuscript images for the fuzz targets, made from the fuzzer's bytes in one
// of two ways, chosen by the first byte:
// - even: the bound guide with patches laid over it (three bytes of offset, one of
//   length, then the bytes), which reaches the decoders with headers that mostly hold;
// - odd: a short image, everything zero but what a short input gives: the header's
//   leading fields, the line count and the split, the index entries of the first lines
//   and the text of both blocks, with the guide's phrases. Past the input's text a
//   block holds line ends, so that a line the index puts there ends at once instead of
//   being read (as a run line of zeros) through the whole block.
// Either way an execution costs little more than the decoding itself: each way has a
// buffer of exactly the image's size (so that a read past it is a sanitizer report),
// kept from run to run over the image it starts from. A run writes its bytes over that
// image and notes where; the next run puts the starting bytes back there, and over the
// header fields the viewer changes in memory, instead of writing all 163 KB again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bind/bind.h"
#include "store/image.h"

namespace lectern::fuzz {

// The bundled guide, bound: lines of many kinds (plain, phrase-coded, raw, styled,
// markers, tables in box characters).
inline const std::vector<std::uint8_t>& SoundImage() {
  static const std::vector<std::uint8_t> image = [] {
    std::ifstream in(LECTERN_SOURCE_DIR "/image/guide.md", std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bind::ParseOptions markdown;
    markdown.format = bind::ParseOptions::Format::kMarkdown;
    bind::BindOutput out = bind::BindSource(source, markdown);
    if (out.image.empty()) out.image.assign(image::kImageSize, 0x20);
    return out.image;
  }();
  return image;
}

// How a short input maps to a short image: one byte each for these header fields, then
// the line count and the split line (16-bit, low byte first), then up to kShortIndexLines
// index entries, then the text of both blocks.
inline constexpr std::size_t kShortFields[] = {
    image::kIndent,        image::kSchemeNumber,     image::kPhraseCoding,
    image::kSectionCount,  image::kBackdropFlag,     image::kBackdropLineCount,
    image::kPageBreakChar, image::kOutputPermission, image::kSectionTitleCount,
    image::kTitleLineCount};
inline constexpr std::size_t kShortIndexLines = 16;

// An image buffer kept from run to run over the image it starts from.
class KeptImage {
 public:
  explicit KeptImage(std::vector<std::uint8_t> start) : start_(std::move(start)) {
    start_.resize(image::kImageSize);
    std::copy(start_.begin(), start_.end(), bytes_);
  }
  KeptImage(const KeptImage&) = delete;
  KeptImage& operator=(const KeptImage&) = delete;

  // Back to the starting image, for a new run.
  void Reset() {
    for (const auto& [at, length] : written_) std::memcpy(bytes_ + at, start_.data() + at, length);
    written_.clear();
    std::memcpy(bytes_, start_.data(), kViewerWrites);
  }
  void Write(std::size_t at, const std::uint8_t* from, std::size_t length) {
    length = std::min(length, image::kImageSize - at);
    std::memcpy(bytes_ + at, from, length);
    written_.emplace_back(at, length);
  }
  std::span<std::uint8_t> Bytes() { return {bytes_, image::kImageSize}; }

 private:
  // The viewer writes the scheme number, the menu style and the section titles (in
  // memory only), all of them before the end of the last title.
  static constexpr std::size_t kViewerWrites = image::kSectionTitles + 41 * image::kMaxSectionTitles;
  std::vector<std::uint8_t> start_;
  std::uint8_t* const bytes_ = new std::uint8_t[image::kImageSize];
  std::vector<std::pair<std::size_t, std::size_t>> written_;
};

// Zeros, the guide's phrases, and both blocks nothing but line ends.
inline std::vector<std::uint8_t> ShortStart() {
  std::vector<std::uint8_t> image(image::kImageSize, 0);
  const std::vector<std::uint8_t>& sound = SoundImage();
  std::copy_n(sound.begin() + image::kPhraseTableOffset, image::kPhraseTableSize,
              image.begin() + image::kPhraseTableOffset);
  for (std::size_t block : {image::kBlockAOffset, image::kBlockBOffset})
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(block), image::kBlockSize, image::kLineEnd);
  return image;
}

inline std::span<std::uint8_t> ImageFrom(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && (data[0] & 1)) {
    static KeptImage kept(ShortStart());
    kept.Reset();
    std::size_t pos = 1;
    auto take = [&](std::size_t at, std::size_t n) {
      n = std::min(n, size - std::min(pos, size));
      kept.Write(at, data + pos, n);
      pos += n;
    };
    for (std::size_t field : kShortFields) take(field, 1);
    take(image::kLineCount, 2);
    take(image::kSplitLine, 2);
    for (std::size_t k = 1; k <= kShortIndexLines && k <= image::Manuscript(kept.Bytes().data()).LineCount(); ++k)
      take(image::kLineIndexBase + 2 * k, 2);
    const std::size_t text = std::min(size - std::min(pos, size), image::kBlockSize - 1);
    for (std::size_t block : {image::kBlockAOffset, image::kBlockBOffset}) kept.Write(block, data + pos, text);
    return kept.Bytes();
  }
  static KeptImage kept(SoundImage());
  kept.Reset();
  std::size_t pos = size > 0 ? 1 : 0;
  while (pos + 4 <= size) {
    const std::size_t offset =
        (static_cast<std::size_t>(data[pos]) << 16 | data[pos + 1] << 8 | data[pos + 2]) % image::kImageSize;
    std::size_t length = data[pos + 3];
    pos += 4;
    length = std::min(length, size - pos);
    kept.Write(offset, data + pos, length);
    pos += length;
  }
  return kept.Bytes();
}

}  // namespace lectern::fuzz
