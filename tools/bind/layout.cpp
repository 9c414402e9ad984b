/*
 * Breaks styled text into lines of a given width and writes them in the binder's source form,
 * remembering where each column came from. InlineText cuts text into units with a style, a width
 * and an origin; FillLines groups them into words and lines without copying their bytes.
 * LineWriter turns a line into items, and its Finish adds the escapes the parser needs and returns
 * a MappedLine. MappedSource then uses those lines to turn a diagnostic about the written text
 * into one about the author's source.
 */
#include "bind/layout.h"

#include <algorithm>

#include "bind/compose.h"
#include "bind/lookalikes.h"
#include "text/utf8.h"

namespace lectern::bind {

// Columns here are code points, not bytes or screen columns. Text that carries on from the last
// run extends it: "ab" from column 10 and then "cd" from column 12 of the same line make one run,
// as 10 + (2 + 1 - 1) is 12.
void MappedLine::Append(std::string_view text, Origin origin, bool advancing) {
  int count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    char32_t cp;
    DecodeUtf8(text, pos, cp);
  }
  text_ += text;
  // The first origin is kept even for empty text, so a line without columns can still name its
  // source line.
  if (runs_.empty() && columns_ == 0 && first_.line == 0) first_ = origin;
  if (count == 0) return;
  if (!runs_.empty()) {
    const Run& last = runs_.back();
    if (last.advancing && advancing && last.origin.line == origin.line &&
        last.origin.column + (columns_ + 1 - last.from) == origin.column) {
      columns_ += count;
      return;
    }
  }
  runs_.push_back({columns_ + 1, origin, advancing});
  columns_ += count;
}

Origin MappedLine::At(int column) const {
  if (runs_.empty() || column <= 0 || column > columns_) return {first_.line, 0};
  // runs_ is sorted by from and the first run starts at column 1, so the run before the upper
  // bound holds the column. In an advancing run from column 4 with origin column 20, column 6
  // gives 22; any other run gives one place for all its columns.
  auto run = std::upper_bound(runs_.begin(), runs_.end(), column, [](int c, const Run& r) { return c < r.from; }) - 1;
  Origin o = run->origin;
  if (run->advancing) o.column += column - run->from;
  return o;
}

std::string MappedSource::Text() const {
  std::string out;
  for (const MappedLine& line : lines) {
    out += line.Text();
    out += '\n';
  }
  return out;
}

namespace {

// Rewrites the numbers after "line " and "column " in a message, which name places of
// the written lines, as places of the author's source.
std::string MapNumbers(const std::string& message, const MappedSource& source, int lineIndex) {
  std::string out;
  std::size_t pos = 0;
  while (pos < message.size()) {
    std::size_t lineAt = message.find("line ", pos);
    std::size_t columnAt = message.find("column ", pos);
    std::size_t at = std::min(lineAt, columnAt);
    if (at == std::string::npos) break;
    bool isLine = at == lineAt;
    std::size_t digits = at + (isLine ? 5 : 7);
    // At most nine digits are taken, so that stoi cannot overflow an int.
    std::size_t end = digits;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9' && end - digits < 9) ++end;
    out += message.substr(pos, digits - pos);
    pos = end;
    // The word had no number after it; it is already copied, and the search goes on behind it.
    if (end == digits) continue;
    int n = std::stoi(message.substr(digits, end - digits));
    if (isLine && n >= 1 && n <= static_cast<int>(source.lines.size())) {
      // Column 0 asks At for just the source line the written line began on.
      n = source.lines[n - 1].At(0).line;
    } else if (!isLine && lineIndex >= 0) {
      n = source.lines[lineIndex].At(n).column;
    }
    out += std::to_string(n);
  }
  return out + message.substr(pos);
}

}  // namespace

Diagnostic MappedSource::MapBack(const Diagnostic& d) const {
  // A diagnostic that names no written line keeps its own place, and the index of -1 leaves column
  // numbers in its message unchanged.
  if (d.line <= 0 || d.line > static_cast<int>(lines.size()))
    return {d.line, d.column, MapNumbers(d.message, *this, -1)};
  Origin o = lines[d.line - 1].At(d.column);
  return {o.line, d.column == 0 ? 0 : o.column, MapNumbers(d.message, *this, d.line - 1)};
}

std::string_view OpenTagOf(TextStyle style) {
  switch (style) {
    case TextStyle::kBold: return "{b}";
    case TextStyle::kItalic: return "{i}";
    case TextStyle::kUnderline: return "{u}";
    case TextStyle::kNone: break;
  }
  return "";
}

std::string_view CloseTagOf(TextStyle style) {
  switch (style) {
    case TextStyle::kBold: return "{/b}";
    case TextStyle::kItalic: return "{/i}";
    case TextStyle::kUnderline: return "{/u}";
    case TextStyle::kNone: break;
  }
  return "";
}

// A combining mark shares the column of its letter. Unless strict is set, a look-alike counts one
// column for each byte of its replacement, so three characters take three columns.
int ColumnsOf(char32_t cp, bool strict) {
  if (IsCombiningMark(cp)) return 0;
  if (!strict) {
    if (std::optional<std::string_view> like = LookAlike(cp)) return static_cast<int>(like->size());
  }
  return 1;
}

// A unit stores an offset and a size, not a view, because bytes may move in memory as it grows.
// aside_ is read at this moment, so it must be set before the text is added.
void InlineText::Push(Unit::Kind kind, std::string_view b, TextStyle style, std::uint8_t width, Origin origin) {
  Unit u;
  u.kind = kind;
  u.style = style;
  u.width = width;
  u.offset = static_cast<std::uint32_t>(bytes.size());
  u.size = static_cast<std::uint32_t>(b.size());
  u.origin = origin;
  u.aside = aside_;
  bytes += b;
  units.push_back(u);
}

void InlineText::AddSpace(Origin origin) { Push(Unit::kSpace, " ", TextStyle::kNone, 1, origin); }
void InlineText::AddBreak(Origin origin) { Push(Unit::kBreak, "", TextStyle::kNone, 0, origin); }

void InlineText::AddShown(std::string_view s, TextStyle style, Origin origin) {
  // Every character gets the same origin, unlike in Add, and blanks and braces are plain
  // characters here. A byte sequence that does not decode counts as one column.
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t start = pos;
    char32_t cp = 0;
    bool ok = DecodeUtf8(s, pos, cp);
    Push(Unit::kChar, s.substr(start, pos - start), style, static_cast<std::uint8_t>(ok ? ColumnsOf(cp, strict_) : 1),
         origin);
  }
}

// The origin follows the source one code point at a time, and a newline moves it to column 1 of
// the next line. Blanks become space units, which FillLines treats as word gaps however many there
// are.
void InlineText::Add(std::string_view s, TextStyle style, Origin o, Reading reading) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t start = pos;
    char32_t cp = 0;
    bool ok = DecodeUtf8(s, pos, cp);
    if (ok && cp == '\n') {
      AddSpace(o);
      ++o.line;
      o.column = 1;
      continue;
    }
    if (ok && (cp == ' ' || cp == '\t' || cp == '\r')) {
      AddSpace(o);
      ++o.column;
      continue;
    }
    if (ok && cp == '{' && reading == Reading::kProse) {
      // A brace run reaching the end of the text gives npos, which min turns into the size.
      std::size_t braces = std::min(s.find_first_not_of('{', start), s.size());
      std::size_t k = braces - start;
      std::string_view tag = TagAfterBrace(s.substr(braces));
      // Only these three tags act in prose, and only {ff} takes a column. Another tag, such as
      // {b}, falls through as characters, and Finish later adds the brace that keeps it text.
      if (!tag.empty() && k == 1 && (tag == "page" || tag == "ff" || tag == "-")) {
        pos = braces + tag.size() + 1;
        Push(Unit::kTag, s.substr(start, pos - start), style, tag == "ff" ? 1 : 0, o);
        o.column += static_cast<int>(pos - start);
        continue;
      }
      if (!tag.empty() && k > 1) {
        // A doubled brace keeps a tag as text, one brace fewer, as in plain text.
        ++o.column;
        // For "{{b}" the first brace is skipped and "{", "b" and "}" become units one, two and
        // three columns after the start.
        pos = braces + tag.size() + 1;
        for (std::size_t i = start + 1; i < pos; ++i, ++o.column) Push(Unit::kChar, s.substr(i, 1), style, 1, o);
        continue;
      }
    }
    Push(Unit::kChar, s.substr(start, pos - start), style, static_cast<std::uint8_t>(ok ? ColumnsOf(cp, strict_) : 1),
         o);
    ++o.column;
  }
}

// Runs of blanks and breaks become one space, with none at either end; asides and tags are left
// out.
std::string InlineText::Plain() const {
  std::string out;
  bool blank = false;
  for (const Unit& u : units) {
    if (u.kind == Unit::kChar && !u.aside) {
      if (blank && !out.empty()) out += ' ';
      blank = false;
      out += BytesOf(u);
    } else if (u.kind == Unit::kSpace || u.kind == Unit::kBreak) {
      blank = true;
    }
  }
  return out;
}

// Fills greedily: each word goes on the current line if it fits behind one blank, otherwise on a
// new one. Without breakWords, a word wider than width stands whole on a line of its own.
std::vector<LaidLine> FillLines(const InlineText& text, int width, bool breakWords, std::size_t from) {
  std::vector<LaidLine> lines;
  LaidLine current;
  int used = 0;
  bool broken = false;  // the current line follows a forced break
  const std::vector<Unit>& u = text.units;
  auto place = [&](WordRange word, int w) {
    // With width 10 and 6 columns used, a word of 3 still fits, as 6 + 1 + 3 is 10, and one of 4
    // starts a new line.
    if (!current.empty() && used + 1 + w > width) {
      lines.push_back(std::move(current));
      current.clear();
      used = 0;
    }
    used += (current.empty() ? 0 : 1) + w;
    current.push_back(word);
  };
  std::size_t i = from;
  while (i < u.size()) {
    if (u[i].kind == Unit::kSpace) {
      ++i;
      continue;
    }
    if (u[i].kind == Unit::kBreak) {
      // An empty line is pushed too, so two breaks in a row leave a blank line; blank lines at the
      // end are removed before returning. The clear matters because a moved-from vector has no
      // promised content.
      lines.push_back(std::move(current));
      current.clear();
      used = 0;
      broken = true;
      ++i;
      continue;
    }
    std::size_t begin = i;
    int w = 0;
    while (i < u.size() && (u[i].kind == Unit::kChar || u[i].kind == Unit::kTag)) w += u[i++].width;
    if (breakWords && w > width) {
      // Pieces that fit, the first of them after what the line holds when it has room.
      for (std::size_t from = begin; from < i;) {
        // With width 10 and 6 columns used, a word of 15 has room for 3 here, then 10 on the next
        // line, and its last 2 stay on the current line for further words to join.
        int room = current.empty() ? width : width - used - 1;
        if (room < 1) {
          lines.push_back(std::move(current));
          current.clear();
          used = 0;
          room = width;
        }
        // At least one unit is taken even when it is wider than the room, or the loop would never
        // advance. A combining mark has width 0, so it still fits behind a letter that fills the
        // room exactly.
        std::size_t to = from;
        int pw = 0;
        while (to < i && (to == from || pw + u[to].width <= room)) pw += u[to++].width;
        used += (current.empty() ? 0 : 1) + pw;
        current.push_back({from, to});
        from = to;
        if (from < i) {
          lines.push_back(std::move(current));
          current.clear();
          used = 0;
        }
      }
      continue;
    }
    place({begin, i}, w);
  }
  if (!current.empty() || broken) lines.push_back(std::move(current));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Counts one blank between words, as FillLines does; the two must agree for a filled line to
// measure what it was filled to.
int ColumnsOfLine(const InlineText& text, const LaidLine& line) {
  int w = 0;
  for (std::size_t k = 0; k < line.size(); ++k) {
    if (k > 0) ++w;
    for (std::size_t i = line[k].begin; i < line[k].end; ++i) w += text.units[i].width;
  }
  return w;
}

// Stores one item per code point, because Finish compares single characters. Without advancing,
// all of them keep the same origin.
void LineWriter::Shown(std::string_view s, Origin origin, bool advancing) {
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t start = pos;
    char32_t cp = 0;
    bool ok = DecodeUtf8(s, pos, cp);
    columns_ += ok ? ColumnsOf(cp, strict_) : 1;
    items_.push_back({Item::kShown, std::string(s.substr(start, pos - start)), origin});
    if (advancing) ++origin.column;
  }
}

void LineWriter::Tag(std::string_view tag, Origin origin) {
  if (tag == "{ff}") ++columns_;
  // Style tags count as codes and take no column; the three tags excluded here are not styles.
  if (tag.size() > 2 && tag != "{ff}" && tag != "{page}" && tag != "{-}") ++codes_;
  items_.push_back({Item::kTag, std::string(tag), origin});
}

// Marker characters add no columns, and as their kind is not kShown, a line opening with them gets
// no guard from Finish.
void LineWriter::Marker(std::string_view s, Origin origin) {
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t start = pos;
    char32_t cp = 0;
    DecodeUtf8(s, pos, cp);
    items_.push_back({Item::kMarker, std::string(s.substr(start, pos - start)), origin});
    ++origin.column;
  }
}

// The open span is closed before another opens, so spans never nest and at most one is open.
void LineWriter::SetStyle(TextStyle style, Origin origin) {
  if (style == style_) return;
  if (style_ != TextStyle::kNone) Tag(CloseTagOf(style_), origin);
  if (style != TextStyle::kNone) Tag(OpenTagOf(style), origin);
  style_ = style;
}

// A forced style outranks the unit's own, and without styled both are ignored.
void LineWriter::Words(const InlineText& text, const LaidLine& line, TextStyle force, bool styled) {
  auto styleOf = [&](const Unit& u) {
    return !styled ? TextStyle::kNone : force != TextStyle::kNone ? force : u.style;
  };
  for (std::size_t k = 0; k < line.size(); ++k) {
    const WordRange& w = line[k];
    if (w.begin == w.end) continue;
    if (k > 0) {
      // The blank between two words stays inside their span when both have the style.
      const Unit& before = text.units[line[k - 1].end - 1];
      const Unit& after = text.units[w.begin];
      SetStyle(styleOf(before) == styleOf(after) ? styleOf(after) : TextStyle::kNone, after.origin);
      Shown(" ", after.origin, false);
    }
    for (std::size_t i = w.begin; i < w.end; ++i) {
      const Unit& u = text.units[i];
      if (u.kind == Unit::kTag) {
        Tag(text.BytesOf(u), u.origin);
        continue;
      }
      SetStyle(styleOf(u), u.origin);
      Shown(text.BytesOf(u), u.origin, true);
    }
  }
  // Closes the span with the line, so that no style runs on into the next.
  SetStyle(TextStyle::kNone,
           line.empty() || line.back().begin == line.back().end ? Origin{} : text.units[line.back().end - 1].origin);
}

// The steps depend on their order: the last span is closed, tags are moved, and only then are the
// line's head and its braces examined, since moving a tag changes what stands next to them.
MappedLine LineWriter::Finish() {
  SetStyle(TextStyle::kNone, items_.empty() ? Origin{} : items_.back().origin);
  // A tag straight after a brace would be read as text ("{{b}"), and one after a
  // backspace as a character struck over the one before: the tag goes first, which
  // changes nothing on the screen (the brace takes the style after it).
  auto holdsBack = [](const Item& item) {
    return item.kind == Item::kShown && (item.text == "{" || item.text == "\b");
  };
  // Going left to right keeps moved tags in order: "{", "{/b}", "{i}" first becomes "{/b}", "{",
  // "{i}" and then "{/b}", "{i}", "{".
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].kind != Item::kTag) continue;
    for (std::size_t j = i; j > 0 && holdsBack(items_[j - 1]); --j) {
      std::swap(items_[j - 1], items_[j]);
    }
  }
  MappedLine out;
  if (!items_.empty() && items_[0].kind == Item::kShown) {
    std::string head;
    // Stops at the first tag or marker, as only shown characters at the very start could be
    // misread as a directive or a marker.
    for (std::size_t i = 0; i < items_.size() && i < 3 && items_[i].kind == Item::kShown; ++i) head += items_[i].text;
    char third = head.size() > 2 ? head[2] : '\0';
    bool letter = (third >= 'a' && third <= 'z') || (third >= 'A' && third <= 'Z');
    if (head.starts_with("@@") && (letter || third == '@')) {
      out.Append("@", items_[0].origin, false);  // the parser drops one "@" of "@@@"
    } else if (head.starts_with("-C-") || head.starts_with("[X")) {
      out.Append("{-}", items_[0].origin, false);
    }
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Item& item = items_[i];
    // True only at the first brace of a run, so a run gets at most one extra brace. The text
    // gathered behind it ends at a tag item, which is meant to be read as a tag.
    if (item.kind == Item::kShown && item.text == "{" &&
        (i == 0 || items_[i - 1].kind != Item::kShown || items_[i - 1].text != "{")) {
      // A run of braces before text that spells a tag takes one brace more, which the
      // parser drops.
      std::size_t j = i;
      while (j < items_.size() && items_[j].kind == Item::kShown && items_[j].text == "{") ++j;
      std::string after;
      for (; j < items_.size() && items_[j].kind == Item::kShown && after.size() < 8; ++j) after += items_[j].text;
      if (!TagAfterBrace(after).empty()) out.Append("{", item.origin, false);
    }
    // All columns of a tag map to one origin, while a shown or marker item may extend the run
    // before it.
    out.Append(item.text, item.origin, item.kind != Item::kTag);
  }
  // Leaves the writer empty, so it can be used for the next line.
  items_.clear();
  columns_ = codes_ = 0;
  return out;
}

}  // namespace lectern::bind
