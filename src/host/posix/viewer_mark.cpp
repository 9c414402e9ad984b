// The viewer's mark (see store/viewer_mark.h). It is linked into the viewer only, never
// into lectern-bind, so that the binder refuses itself as a viewer.
#include "store/viewer_mark.h"

namespace {

[[gnu::used, gnu::section(".lectern_viewer")]] const lectern::image::ViewerMark kMark = {
    {'L', 'E', 'C', 'T', 'V', 'I', 'E', 'W'}, lectern::image::kImageFormat, 0};

}  // namespace
