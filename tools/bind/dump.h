// From a manuscript image back to the source form that binds to the same lines and header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "store/image_check.h"

namespace lectern::bind {

// image holds kImageSize bytes. Style codes are written as balanced spans; sequences the
// viewer cannot tell apart (an "off" code with no style on, a style left on at the line
// end) are written in the form that shows the same.
std::string DumpSource(std::span<const std::uint8_t> image);

// The header test the viewer makes too.
using image::ImageFault;

}  // namespace lectern::bind
