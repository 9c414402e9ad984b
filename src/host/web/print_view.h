// What the web page shows of a print: an HP (PCL) stream's text, page by page, for the
// browser's print view. An Epson (ESC/P) stream is not shown but handed over whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lectern {

// An Epson stream begins by setting the page length (ESC C n); an HP stream never does.
bool IsEpsonStream(std::string_view stream);

// The pages of an HP stream as UTF-8 text: the printer's escape sequences left out, the
// form feeds as page breaks, CR LF as line ends, code page 437 as the glyphs it shows.
// A stream that ends in a form feed has no empty page after it.
std::vector<std::string> PrintViewPages(std::string_view stream);

}  // namespace lectern
