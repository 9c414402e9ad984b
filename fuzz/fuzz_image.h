// Arbitrary manuscript images for the fuzz targets, made from the fuzzer's bytes in one
// of two ways, chosen by the first byte: the whole image filled with the bytes over and
// over, or a sound image with patches laid over it (three bytes of offset, one of
// length, then the bytes), which reaches the decoders with headers that mostly hold.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/image.h"
#include "bind/bind.h"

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

inline std::vector<std::uint8_t> ImageFrom(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && (data[0] & 1) && size > 1) {
    std::vector<std::uint8_t> image(image::kImageSize);
    const std::size_t unit = std::min(size - 1, image.size());
    std::memcpy(image.data(), data + 1, unit);
    for (std::size_t done = unit; done < image.size(); done *= 2)
      std::memcpy(image.data() + done, image.data(), std::min(done, image.size() - done));
    return image;
  }
  std::vector<std::uint8_t> image = SoundImage();
  std::size_t pos = size > 0 ? 1 : 0;
  while (pos + 4 <= size) {
    const std::size_t offset = (static_cast<std::size_t>(data[pos]) << 16 | data[pos + 1] << 8 | data[pos + 2]) %
                               image::kImageSize;
    std::size_t length = data[pos + 3];
    pos += 4;
    length = std::min(length, size - pos);
    for (std::size_t i = 0; i < length && offset + i < image.size(); ++i) image[offset + i] = data[pos + i];
    pos += length;
  }
  return image;
}

}  // namespace lectern::fuzz
