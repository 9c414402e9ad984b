// Conventional memory arena: where the manuscript image lives while the viewer runs.
#include "platform/memory_arena.h"

#include <algorithm>
#include <new>

namespace lectern {

MemoryArena::MemoryArena() : bytes_(static_cast<std::uint8_t*>(std::calloc(kSize, 1))) {
  if (!bytes_) throw std::bad_alloc();
}

bool MemoryArena::LoadImage(std::span<const std::uint8_t> image) {
  if (image.size() > kSize - kImageOffset) return false;
  std::copy(image.begin(), image.end(), bytes_.get() + kImageOffset);
  imageSize_ = image.size();
  return true;
}

}  // namespace lectern
