// The source format of a manuscript: UTF-8 text, one manuscript line per source line,
// with directives on lines that open with "@@" and a letter, inline tags such as {b}...{/b},
// and colour art between @@art and @@end. The parser turns it into code page 437 lines
// and header fields, and reports every fault with its line and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/image.h"
#include "store/image_writer.h"
#include "text/pc_colours.h"

namespace lectern::bind {

struct Diagnostic {
  int line = 0;    // 1-based source line; 0 for the document as a whole
  int column = 0;  // 1-based character column; 0 for the whole line
  std::string message;
};

// One cell of colour art: a PC attribute and a code page 437 character.
struct Cell {
  std::uint8_t attr = 0x07;
  std::uint8_t ch = ' ';
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Stands for {page} in SourceLine::text until the page-break character is chosen. No
// source character maps to it.
constexpr std::uint8_t kPageBreakMark = 0;

struct SourceLine {
  enum class Kind : std::uint8_t { kText, kArt };
  Kind kind = Kind::kText;
  // kText: the code page 437 text as the viewer reads it back (style codes, form feeds,
  // markers, kPageBreakMark), tabs expanded to blanks.
  std::string text;
  std::size_t markerLength = 0;  // a "-C-" or "[X...]" marker that opens text
  // text opens with "-C-" or "[X" that {-} asks to keep as text.
  bool literal = false;
  // text holds characters that plain text cannot carry (codes 3..6, 9, 12, 13, 16 and 17
  // read as style codes, tab, form feed, line end); such a line is stored as a run line.
  bool onlyAsRun = false;
  std::vector<Cell> cells;  // kArt
  int sourceLine = 0;
};

struct Document {
  // Every header field as the source sets it. lines, backdropLines, phrases and
  // phraseCoding's effect on the text are the binder's business.
  image::ImageSpec header;
  bool pageBreakAuto = true;  // else header.pageBreakChar as @@page-break gave it
  std::vector<SourceLine> lines;
  std::vector<SourceLine> backdrop;
  std::size_t mappedCharacters = 0;  // typographic characters written as their look-alikes
};

struct ParseOptions {
  std::optional<std::uint8_t> replacement;  // for characters without a code page 437 form
  // Typographic characters that code page 437 lacks (dashes, curly quotes, special
  // blanks) are errors, not look-alikes.
  bool strict = false;
  // UTF-8, converted as the text is; the short title (its first characters) unless
  // @@title sets one.
  std::string defaultTitle;
  // How the source is written: the plain format, or Markdown, which is read into it.
  enum class Format : std::uint8_t { kPlain, kMarkdown };
  Format format = Format::kPlain;
  // Columns that paragraphs are filled to; 0: plain text as written, Markdown at its
  // default width.
  int width = 0;
  // Markdown: the heading level down to which headings start sections (1 or 2), 0 for
  // the default.
  int sections = 0;
};

// The most manuscript lines a source can give: the text lines and the backdrop.
constexpr std::size_t kMostSourceLines = image::kMaxLines + image::kMaxBackdropLines;
// The most bytes a source that fits can take, with room to spare: every line of the most
// lines at its longest (image::kLongestLine characters, each up to six bytes as a {page}
// tag is), and as much again for directives and comments. A bigger input is refused
// before it is parsed.
constexpr std::size_t kMostSourceBytes = 32u << 20;

// "UTF-16" for a source that opens with a UTF-16 byte order mark, "UTF-16LE" or
// "UTF-16BE" for one whose first bytes are a quarter or more NUL, as text in UTF-16 is
// where it is mostly ASCII; nullopt otherwise.
std::optional<std::string> Utf16Encoding(std::string_view source);

Document ParseSource(std::string_view source, const ParseOptions& options, std::vector<Diagnostic>& errors);

// Codes that @@page-break may name: none that the viewer or its file output reads as
// something else, and none that phrase coding takes.
bool IsPageBreakCandidate(std::uint8_t code);

// The control codes that are free for page breaks, in the order the binder tries them.
inline constexpr std::uint8_t kPageBreakChoices[] = {28, 29, 30, 31, 2,  7,  8,  11, 14, 15,
                                                     18, 19, 20, 21, 22, 23, 24, 25, 26, 10};

// A PC attribute as the source writes it: 0x1F, 31, or colour names "white/blue".
std::optional<std::uint8_t> ParseAttribute(std::string_view text);

// The names of the tags that open with "{" (without braces).
inline constexpr std::string_view kTagNames[] = {"b", "/b", "i", "/i", "u", "/u", "ff", "page", "-"};

// The tag whose name and closing brace text starts with (text follows an opening brace),
// or empty.
inline std::string_view TagAfterBrace(std::string_view text) {
  for (std::string_view name : kTagNames) {
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '}') return name;
  }
  return {};
}

// A directive line: "@@" and a letter.
inline bool IsDirectiveLine(std::string_view line) {
  return line.size() > 2 && line.starts_with("@@") &&
         ((line[2] >= 'a' && line[2] <= 'z') || (line[2] >= 'A' && line[2] <= 'Z'));
}

}  // namespace lectern::bind
