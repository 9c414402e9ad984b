// From a manuscript image back to the source form that binds to the same lines and header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lectern::bind {

// image holds kImageSize bytes. Style codes are written as balanced spans; sequences the
// viewer cannot tell apart (an "off" code with no style on, a style left on at the line
// end) are written in the form that shows the same.
std::string DumpSource(std::span<const std::uint8_t> image);

// What makes image (kImageSize bytes) no manuscript image that the binder could have
// written or the viewer could read as one: the first count, length or line index out of
// its range, such as "line count 65535, the most is 16,800". nullopt for a sound header.
// The lines' contents are not judged: the dump makes the best of a damaged line.
std::optional<std::string> ImageFault(std::span<const std::uint8_t> image);

}  // namespace lectern::bind
