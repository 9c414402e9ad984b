// The one test of a manuscript image's header that the viewer and lectern-bind share:
// whatever the checksum says, an image whose header breaks what the store trusts (counts
// above their tables, sections out of order, lines outside their block) is damaged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "text/error.h"

namespace lectern::image {

// What makes image (kImageSize bytes) no manuscript image that the binder could have
// written or the viewer could read as one: the first count, length or line index out of
// its range, such as "line count 65535, the most is 16,800". nullopt for a sound header.
// The lines' contents are not judged: every reader makes the best of a damaged line.
[[nodiscard]] Error ImageFault(std::span<const std::uint8_t> image);

}  // namespace lectern::image
