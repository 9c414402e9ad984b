// Conventional memory: a 640 KB arena. The program's block holds the PSP, the resident
// part and then the program image: the manuscript image followed by the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lectern {

class MemoryArena {
 public:
  static constexpr std::size_t kSize = 640 * 1024;
  // The PSP (256 bytes) and the resident part come first; the image starts here.
  static constexpr std::size_t kImageOffset = 0x1000;

  MemoryArena() : bytes_(kSize, 0) {}

  std::span<std::uint8_t> Bytes() { return bytes_; }
  // Copies image to kImageOffset; false (nothing copied) when it does not fit.
  [[nodiscard]] bool LoadImage(std::span<const std::uint8_t> image);
  std::uint8_t* Image() { return bytes_.data() + kImageOffset; }
  std::size_t ImageSize() const { return imageSize_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t imageSize_ = 0;
};

}  // namespace lectern
