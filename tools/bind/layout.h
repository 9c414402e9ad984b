// Laying text out as lines of the plain source format: the Markdown reader and the
// reflow of plain paragraphs write their lines with these, so that the source parser
// reads them as any other source (characters, look-alikes, markers, tags, errors), and
// every character keeps the place in the author's file that a message names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bind/source.h"

namespace lectern::bind {

// A place in the author's source: 1-based line and character column.
struct Origin {
  int line = 0;
  int column = 0;
};

// One line written in the plain source format, with where each of its characters came
// from.
class MappedLine {
 public:
  // Appends text (UTF-8, or bytes that are not, which the parser then reports); its first
  // character came from origin, and with advancing each next one from the next column.
  void Append(std::string_view text, Origin origin, bool advancing);
  const std::string& Text() const { return text_; }
  // The place of the character at a 1-based column of the text; column 0 or a column
  // past the end gives the line's first place with column 0 (the whole line).
  Origin At(int column) const;

 private:
  struct Run {
    int from;  // first column of the run in text_
    Origin origin;
    bool advancing;
  };
  std::string text_;
  int columns_ = 0;
  Origin first_;  // where the line came from, for a message about the whole line
  std::vector<Run> runs_;
};

struct MappedSource {
  std::vector<MappedLine> lines;
  // The lines, each ended with a line feed.
  std::string Text() const;
  // A message about the text, at the place in the author's source it came from.
  Diagnostic MapBack(const Diagnostic& d) const;
};

enum class TextStyle : std::uint8_t { kNone, kBold, kItalic, kUnderline };

// The tags of the format that open and close a style.
std::string_view OpenTagOf(TextStyle style);
std::string_view CloseTagOf(TextStyle style);

// Columns a character takes in the image: a look-alike its length (none without strict),
// a combining mark none (it is composed with the letter before it), anything else one.
int ColumnsOf(char32_t cp, bool strict);

// Text for laying out as lines: characters with a style and a place, blanks where a line
// may break, forced breaks, and zero-width tags of the format ({page}, {-}) that ride
// with the word they stand in.
struct Unit {
  enum Kind : std::uint8_t { kChar, kSpace, kBreak, kTag };
  Kind kind = kChar;
  TextStyle style = TextStyle::kNone;
  std::uint8_t width = 1;
  // Not the author's words but what the layout shows beside them (a reference number,
  // an image's frame and alternative text, an HTML tag): left out of a title.
  bool aside = false;
  std::uint32_t offset = 0, size = 0;  // the unit's bytes in InlineText::bytes
  Origin origin;
};

class InlineText {
 public:
  explicit InlineText(bool strict = false) : strict_(strict) {}

  // How a piece of text is read. kProse: blanks, tabs and line feeds are places to break;
  // {page}, {ff} and {-} are the format's tags; everything else is shown. kVerbatim: every
  // character is shown, blanks are still places to break.
  enum class Reading : std::uint8_t { kProse, kVerbatim };
  void Add(std::string_view utf8, TextStyle style, Origin origin, Reading reading);
  // Text the layout writes itself (a reference number, a bullet): shown as it is, placed
  // at origin.
  void AddShown(std::string_view utf8, TextStyle style, Origin origin);
  void AddSpace(Origin origin);
  void AddBreak(Origin origin);
  // Units added from now on are (or are no longer) aside.
  void SetAside(bool aside) { aside_ = aside; }

  bool Empty() const { return units.empty(); }
  std::string_view BytesOf(const Unit& u) const { return std::string_view(bytes).substr(u.offset, u.size); }
  // The author's text without tags, blanks collapsed and trimmed (a heading's title).
  std::string Plain() const;
  void Clear() { units.clear(), bytes.clear(); }

  std::vector<Unit> units;
  std::string bytes;

 private:
  void Push(Unit::Kind kind, std::string_view bytes, TextStyle style, std::uint8_t width, Origin origin);
  bool strict_;
  bool aside_ = false;
};

// A word of a laid-out line: units [begin, end) of its InlineText.
struct WordRange {
  std::size_t begin, end;
};
using LaidLine = std::vector<WordRange>;

// Fills lines of at most width columns, word by word; a word longer than the width gets
// a line of its own and runs over it, unless breakWords cuts it into pieces that fit.
// Blanks between words become one; a forced break ends a line.
std::vector<LaidLine> FillLines(const InlineText& text, int width, bool breakWords = false, std::size_t from = 0);

// Columns of a laid-out line, one blank between words.
int ColumnsOfLine(const InlineText& text, const LaidLine& line);

// Writes one line in the format: text shown exactly as given, the format's own tags, and
// a marker that opens it. Finish applies what the parser needs to read the text back as
// given: a doubled brace before text that spells a tag, no tag straight after a brace,
// "@@@" for a line that would read as a directive and "{-}" for one that would open with
// a marker.
class LineWriter {
 public:
  explicit LineWriter(bool strict = false) : strict_(strict) {}
  void Shown(std::string_view utf8, Origin origin, bool advancing);
  void Tag(std::string_view tag, Origin origin);
  // A "-C-" or "[X...]" marker, meant as one; only before anything else.
  void Marker(std::string_view utf8, Origin origin);
  // The words of a laid-out line, in their styles (force, when not kNone, for every
  // character: a heading), each span closed before the line ends.
  // styled false leaves every style out (a table row that would be too long with them).
  void Words(const InlineText& text, const LaidLine& line, TextStyle force = TextStyle::kNone, bool styled = true);
  int Columns() const { return columns_; }
  // Characters the parser will count: the columns and a style code for each style tag.
  int Characters() const { return columns_ + codes_; }
  MappedLine Finish();

 private:
  struct Item {
    enum Kind : std::uint8_t { kShown, kTag, kMarker } kind;
    std::string text;  // one character for kShown and kMarker
    Origin origin;
  };
  void SetStyle(TextStyle style, Origin origin);
  std::vector<Item> items_;
  TextStyle style_ = TextStyle::kNone;
  int columns_ = 0;
  int codes_ = 0;
  bool strict_;
};

}  // namespace lectern::bind
