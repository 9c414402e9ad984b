// The mark that every Lectern viewer carries in a section of its own, so that the binder
// can tell a viewer from any other program before it attaches a manuscript to one, and
// can tell which image format the viewer reads.
#pragma once

#include <cstdint>

namespace lectern::image {

inline constexpr char kViewerMarkSection[] = ".lectern_viewer";
inline constexpr char kViewerMagic[8] = {'L', 'E', 'C', 'T', 'V', 'I', 'E', 'W'};
// The image format this build writes and reads: the header layout, the line forms and
// the trailer. A change that an older viewer would misread raises it.
inline constexpr std::uint32_t kImageFormat = 1;

struct ViewerMark {
  char magic[8];
  std::uint32_t format;  // little-endian, as the only targets are
  std::uint32_t reserved;
};
static_assert(sizeof(ViewerMark) == 16);

}  // namespace lectern::image
