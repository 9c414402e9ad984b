// Conventional memory: a 640 KB arena. The program's block holds the PSP, the resident
// part and then the program image: the manuscript image followed by the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace lectern {

class MemoryArena {
 public:
  static constexpr std::size_t kSize = 640 * 1024;
  // The PSP (256 bytes) and the resident part come first; the image starts here.
  static constexpr std::size_t kImageOffset = 0x1000;

  MemoryArena();

  std::span<std::uint8_t> Bytes() { return {bytes_.get(), kSize}; }
  // Copies image to kImageOffset; false (nothing copied) when it does not fit.
  [[nodiscard]] bool LoadImage(std::span<const std::uint8_t> image);
  std::uint8_t* Image() { return bytes_.get() + kImageOffset; }
  std::size_t ImageSize() const { return imageSize_; }

 private:
  // Zeroed pages from the system, which take no memory until they are written: most of
  // the arena stays unused unless a program is run.
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t[], Free> bytes_;
  std::size_t imageSize_ = 0;
};

}  // namespace lectern
