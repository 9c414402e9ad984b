// Base64 (RFC 4648, with padding): how a web page carries binary data as text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace lectern {

std::string Base64(std::span<const std::uint8_t> bytes);

}  // namespace lectern
