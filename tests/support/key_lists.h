// Keys for the tests to press: a text as the plain keys that type it, and lists of keys
// joined one after the other.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pc/keys.h"

namespace lectern::testing {

inline std::vector<PcKey> Typed(std::string_view text) {
  std::vector<PcKey> keys;
  for (const char c : text) keys.push_back(Plain(static_cast<std::uint8_t>(c)));
  return keys;
}

inline std::vector<PcKey> operator+(std::vector<PcKey> a, const std::vector<PcKey>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace lectern::testing
