// Whether a program is a Lectern viewer that reads the images this binder writes: it must
// be an ELF executable that carries the viewer's mark of the same image format.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "text/error.h"

namespace lectern::bind {

// nullopt for a viewer of this binder's image format; otherwise why program is none,
// such as "it is not a Lectern viewer (it carries no viewer mark)".
[[nodiscard]] Error ViewerFault(std::span<const std::uint8_t> program);

}  // namespace lectern::bind
