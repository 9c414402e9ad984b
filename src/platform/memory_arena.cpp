// Conventional memory arena: where the manuscript image lives while the viewer runs.
#include "platform/memory_arena.h"

#include <algorithm>

namespace lectern {

bool MemoryArena::LoadImage(std::span<const std::uint8_t> image) {
  if (image.size() > kSize - kImageOffset) return false;
  std::copy(image.begin(), image.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(kImageOffset));
  imageSize_ = image.size();
  return true;
}

}  // namespace lectern
