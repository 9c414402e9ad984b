// Sources in other encodings, converted to UTF-8 with iconv before they are parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lectern::bind {

struct ConvertFailure {
  bool unknownCharset = false;  // iconv knows no such character set
  std::size_t offset = 0;       // the first byte that does not convert
  std::string reason;
};

// Converts bytes from charset (any name iconv knows, such as LATIN1 or UTF-16) to UTF-8
// in place. The output is bounded by most bytes; more fails with reason "too large".
std::optional<ConvertFailure> ConvertToUtf8(const std::string& charset, std::vector<std::uint8_t>& bytes,
                                            std::size_t most);

}  // namespace lectern::bind
