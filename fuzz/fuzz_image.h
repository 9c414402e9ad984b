// Arbitrary manuscript images for the fuzz targets, made from the fuzzer's bytes in one
// of two ways, chosen by the first byte:
// - even: the bound guide with patches laid over it (three bytes of offset, one of
//   length, then the bytes), which reaches the decoders with headers that mostly hold;
// - odd: a short image, everything zero but what a short input gives: the header's
//   leading fields, the line count and the split, the index entries of the first lines
//   and the text of both blocks, with the guide's phrases. Past the input's text a
//   block holds line ends, so that a line the index puts there ends at once instead of
//   being read (as a run line of zeros) through the whole block.
// Either way an execution costs little more than the decoding itself: the image is
// written into one buffer, kept from run to run, of exactly the image's size, so that a
// read past it is a sanitizer report.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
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

inline std::span<std::uint8_t> ImageFrom(const std::uint8_t* data, std::size_t size) {
  static std::uint8_t* const buffer = new std::uint8_t[image::kImageSize];
  const std::span<std::uint8_t> image(buffer, image::kImageSize);
  const std::vector<std::uint8_t>& sound = SoundImage();
  if (size > 0 && (data[0] & 1)) {
    std::fill(image.begin(), image.end(), 0);
    std::copy_n(sound.begin() + image::kPhraseTableOffset, image::kPhraseTableSize,
                image.begin() + image::kPhraseTableOffset);
    std::size_t pos = 1;
    auto take = [&](std::size_t at, std::size_t n) {
      for (std::size_t i = 0; i < n && pos < size; ++i) image[at + i] = data[pos++];
    };
    for (std::size_t field : kShortFields) take(field, 1);
    take(image::kLineCount, 2);
    take(image::kSplitLine, 2);
    for (std::size_t k = 1; k <= kShortIndexLines && k <= image::Manuscript(buffer).LineCount(); ++k)
      take(image::kLineIndexBase + 2 * k, 2);
    const std::size_t text = std::min(size - std::min(pos, size), image::kBlockSize - 1);
    for (std::size_t block : {image::kBlockAOffset, image::kBlockBOffset}) {
      std::copy_n(data + pos, text, image.begin() + static_cast<std::ptrdiff_t>(block));
      std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(block + text), image::kBlockSize - text, image::kLineEnd);
    }
    return image;
  }
  std::copy(sound.begin(), sound.end(), image.begin());
  std::size_t pos = size > 0 ? 1 : 0;
  while (pos + 4 <= size) {
    const std::size_t offset =
        (static_cast<std::size_t>(data[pos]) << 16 | data[pos + 1] << 8 | data[pos + 2]) % image::kImageSize;
    std::size_t length = data[pos + 3];
    pos += 4;
    length = std::min(length, size - pos);
    for (std::size_t i = 0; i < length && offset + i < image.size(); ++i) image[offset + i] = data[pos + i];
    pos += length;
  }
  return image;
}

}  // namespace lectern::fuzz
