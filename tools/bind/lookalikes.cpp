#include "bind/lookalikes.h"

#include <algorithm>
#include <iterator>

namespace lectern::bind {
namespace {

struct LookAlikeEntry {
  char32_t cp;
  std::string_view text;
};

// In code point order, for the binary search. U+00A0 has a code page 437 form (255), but
// that reads as a blank only on the screen: find and the file output want a real one.
constexpr LookAlikeEntry kLookAlikes[] = {
    {0x00A0, " "},     // no-break space
    {0x00A9, "(C)"},   // copyright sign
    {0x00AD, ""},      // soft hyphen: shown only where a line breaks, never here
    {0x00AE, "(R)"},   // registered sign
    {0x00B4, "'"},     // acute accent
    {0x00D7, "x"},     // multiplication sign
    {0x02B9, "'"},     // modifier letter prime
    {0x02BA, "\""},    // modifier letter double prime
    {0x02BB, "'"},     // modifier letter turned comma
    {0x02BC, "'"},     // modifier letter apostrophe
    {0x02C6, "^"},     // modifier letter circumflex
    {0x02C8, "'"},     // modifier letter vertical line
    {0x02DC, "~"},     // small tilde
    {0x1680, " "},     // ogham space mark
    {0x2000, " "},     // en quad
    {0x2001, " "},     // em quad
    {0x2002, " "},     // en space
    {0x2003, " "},     // em space
    {0x2004, " "},     // three-per-em space
    {0x2005, " "},     // four-per-em space
    {0x2006, " "},     // six-per-em space
    {0x2007, " "},     // figure space
    {0x2008, " "},     // punctuation space
    {0x2009, " "},     // thin space
    {0x200A, " "},     // hair space
    {0x200B, ""},      // zero width space
    {0x200C, ""},      // zero width non-joiner
    {0x200D, ""},      // zero width joiner
    {0x2010, "-"},     // hyphen
    {0x2011, "-"},     // non-breaking hyphen
    {0x2012, "-"},     // figure dash
    {0x2013, "-"},     // en dash
    {0x2014, "-"},     // em dash
    {0x2015, "-"},     // horizontal bar
    {0x2018, "'"},     // left single quotation mark
    {0x2019, "'"},     // right single quotation mark
    {0x201A, "'"},     // single low-9 quotation mark
    {0x201B, "'"},     // single high-reversed-9 quotation mark
    {0x201C, "\""},    // left double quotation mark
    {0x201D, "\""},    // right double quotation mark
    {0x201E, "\""},    // double low-9 quotation mark
    {0x201F, "\""},    // double high-reversed-9 quotation mark
    {0x2024, "."},     // one dot leader
    {0x2025, ".."},    // two dot leader
    {0x2026, "..."},   // horizontal ellipsis
    {0x202F, " "},     // narrow no-break space
    {0x2032, "'"},     // prime
    {0x2033, "\""},    // double prime
    {0x2035, "'"},     // reversed prime
    {0x2036, "\""},    // reversed double prime
    {0x2039, "<"},     // single left-pointing angle quotation mark
    {0x203A, ">"},     // single right-pointing angle quotation mark
    {0x2043, "-"},     // hyphen bullet
    {0x2044, "/"},     // fraction slash
    {0x205F, " "},     // medium mathematical space
    {0x2060, ""},      // word joiner
    {0x2122, "(TM)"},  // trade mark sign
    {0x2212, "-"},     // minus sign
    {0x2215, "/"},     // division slash
    {0x2216, "\\"},    // set minus
    {0x2217, "*"},     // asterisk operator
    {0x2223, "|"},     // divides
    {0x3000, " "},     // ideographic space
    {0xFEFF, ""},      // zero width no-break space (a byte order mark inside the text)
    {0xFF02, "\""},    // fullwidth quotation mark
    {0xFF07, "'"},     // fullwidth apostrophe
    {0xFF0D, "-"},     // fullwidth hyphen-minus
};

constexpr bool Sorted() {
  for (std::size_t i = 1; i < std::size(kLookAlikes); ++i)
    if (kLookAlikes[i - 1].cp >= kLookAlikes[i].cp) return false;
  return true;
}
static_assert(Sorted(), "kLookAlikes must be in code point order");

}  // namespace

std::optional<std::string_view> LookAlike(char32_t cp) {
  const LookAlikeEntry* it = std::lower_bound(std::begin(kLookAlikes), std::end(kLookAlikes), cp,
                                              [](const LookAlikeEntry& e, char32_t c) { return e.cp < c; });
  if (it == std::end(kLookAlikes) || it->cp != cp) return std::nullopt;
  return it->text;
}

}  // namespace lectern::bind
