// Turns a browser's key event into the PC key the viewer's tables expect, as the key
// decoder does for the bytes a terminal sends. A pure function, so it is tested without
// a browser; the web terminal calls it for every key the page receives.
#pragma once

#include <optional>
#include <string_view>

#include "pc/keys.h"

namespace lectern {

// What the page passes of a KeyboardEvent: its key (the character typed, UTF-8, or the
// key's name: "Enter", "PageDown", "F1"...), its code (the physical key: "KeyC",
// "Digit1"...), and the modifiers.
struct BrowserKey {
  std::string_view key;
  std::string_view code;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
};

// The PC key, or nullopt for a key the viewer does not read (a lone modifier, a
// character code page 437 lacks, a combination the PC keyboard has no code for). Ctrl-C
// is not a key in the page: the page cannot be left, so it plays no Ctrl-Break.
std::optional<PcKey> PcKeyFromBrowser(const BrowserKey& event);

}  // namespace lectern
