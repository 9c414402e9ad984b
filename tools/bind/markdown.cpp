// The Markdown reader. md4c reports the document as nested blocks and spans with text
// that points into the source; the reader keeps a stack of the containers (quotes,
// lists, items) whose prefixes every line inside them carries, gathers each leaf block
// (paragraph, heading, code, HTML, table cell) and writes it out as lines when it ends.
// The document is read twice: the first reading only counts the headings and finds the
// settings that the layout depends on (the indent, a title given by the author).
#include "bind/markdown.h"

#include <md4c-html.h>
#include <md4c.h>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/image.h"
#include "text/utf8.h"

namespace lectern::bind {
namespace {

// The sideways shift stops at 193 columns, so the last column a reader can bring into
// view is the 80th after that; and no line holds more than 255 characters.
constexpr int kLastReachableColumn = 193 + 80;
constexpr int kMostLineCharacters = 255;
// Filled text never gets narrower than this, however deep the nesting.
constexpr int kNarrowest = 20;
constexpr int kCodeIndent = 4;
constexpr int kTabStop = 8;

// Bullets by nesting depth, and the box characters, as UTF-8 (the parser maps them).
constexpr std::string_view kBullets[] = {"\u25A0", "\u2219", "\u00B7"};  // code page 437: 254, 249, 250
constexpr std::string_view kBar = "\u2502";
constexpr std::string_view kRule = "\u2500";

// Changes ASCII capitals alone. The bytes of a multi-byte UTF-8 character lie outside 'A' to 'Z'
// and stay as they are, so the result has the same length as the input.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// The result is a view into the same storage as s, not a copy. ReadFrontMatter relies on this: it
// subtracts data() pointers to learn how far into its line a trimmed value begins.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The place of each byte of the source.
class Places {
 public:
  Places(std::string_view source, std::size_t first) : source_(source) {
    starts_.push_back(first);
    for (std::size_t i = first; i < source.size(); ++i)
      if (source[i] == '\n') starts_.push_back(i + 1);
  }

  Origin At(std::size_t offset) {
    offset = std::min(offset, source_.size());
    std::size_t line =
        static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
    if (line == 0) line = 1;
    std::size_t from = starts_[line - 1];
    int column = 1;
    // Most questions follow the one before on the same line.
    if (lastLine_ == line && lastOffset_ <= offset && lastOffset_ >= from) from = lastOffset_, column = lastColumn_;
    // Columns count characters, not bytes, so the text is decoded from the starting point.
    // DecodeUtf8 moves pos on past what it read.
    for (std::size_t pos = from; pos < offset;) {
      char32_t cp;
      DecodeUtf8(source_, pos, cp);
      ++column;
    }
    // Remembering the last answer is what keeps a long line from being decoded again from its
    // start for each piece of text; it is also why At is not const.
    lastLine_ = line, lastOffset_ = offset, lastColumn_ = column;
    return {static_cast<int>(line), column};
  }

 private:
  std::string_view source_;
  std::vector<std::size_t> starts_;
  std::size_t lastLine_ = 0, lastOffset_ = 0;
  int lastColumn_ = 1;
};

// YAML front matter: "---", lines of "key: value" (a value may be quoted, or a list of
// "- item" lines, or a block of indented lines after ">" or "|"), and "---" or "...".
struct FrontEntry {
  std::string key;  // lower case
  std::vector<std::pair<std::string, Origin>> values;
};

struct FrontMatter {
  std::vector<FrontEntry> entries;
  // A byte offset into the whole source, byte order mark included, not into the text after it.
  std::size_t end = 0;  // where the Markdown begins
};

// Takes a value out of its quotes, or cuts a trailing comment from an unquoted one. skipped is the
// number of bytes dropped at the front (1 for a quote, else 0), which the caller adds so that the
// place is that of the first character kept. Escapes inside quotes are left as written.
std::string_view Unquoted(std::string_view v, std::size_t& skipped) {
  skipped = 0;
  if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
    skipped = 1;
    return v.substr(1, v.size() - 2);
  }
  // A comment needs a blank before its '#': "Draft # two" gives "Draft", while "C#" stays whole.
  // Without a comment, find returns npos and substr takes everything.
  std::size_t comment = v.find(" #");
  return Trim(v.substr(0, comment));
}

// Collects the lines up to the closing fence first, then reads them as entries. It is all or
// nothing: a line it cannot read as front matter gives nullopt, and Run then treats the whole
// source as Markdown, so that a document which merely opens with a rule loses no text.
std::optional<FrontMatter> ReadFrontMatter(std::string_view source, std::size_t first, Places& places) {
  struct Line {
    std::string_view text;
    std::size_t offset;
  };
  std::vector<Line> lines;
  std::size_t pos = first;
  while (pos < source.size()) {
    std::size_t end = std::min(source.find('\n', pos), source.size());
    std::string_view text = source.substr(pos, end - pos);
    if (text.ends_with('\r')) text.remove_suffix(1);
    lines.push_back({text, pos});
    pos = end + 1;
    // The front matter is near the top; a document without one is not read through.
    if (lines.size() == 1 && Trim(text) != "---") return std::nullopt;
    if (lines.size() > 1 && (Trim(text) == "---" || Trim(text) == "...")) break;
    // Bounds the search for a closing fence, so a long document that opens with a rule is not
    // collected to its end.
    if (lines.size() > 2000) return std::nullopt;
  }
  // The loop also ends when the source does, so the last line must be checked to be a fence. A
  // lone "---" is a single line and fails the size test, since it would otherwise serve as both
  // fences.
  if (lines.size() < 2 || (Trim(lines.back().text) != "---" && Trim(lines.back().text) != "...")) return std::nullopt;
  FrontMatter fm;
  // When the closing fence is the last line and has no line feed, pos is one past the end of the
  // source; the minimum keeps the later substr in range.
  fm.end = std::min(pos, source.size());
  char block = 0;  // '>' or '|' while the indented lines of a block value follow
  // Runs over the lines between the two fences. The last one is left out by i + 1, which also
  // avoids subtracting from an unsigned size.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    std::string_view text = lines[i].text;
    std::string_view trimmed = Trim(text);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    bool indented = text.front() == ' ' || text.front() == '\t';
    // An indented line belongs to the entry before it. When there is none, it falls through to the
    // key test below, where its leading blank is not a key character and the whole block is
    // refused.
    if (indented && !fm.entries.empty()) {
      FrontEntry& e = fm.entries.back();
      std::size_t at = text.find_first_not_of(" \t");
      Origin o = places.At(lines[i].offset + at);
      if (block == 0 && trimmed.starts_with("- ")) {
        std::size_t skipped;
        std::string_view item = Trim(trimmed.substr(2));
        // The item's distance from the start of its line, found from the two views' pointers. It
        // must be taken before Unquoted moves the start of item; skipped then makes up for the
        // quote.
        std::size_t lead = static_cast<std::size_t>(item.data() - text.data());
        item = Unquoted(item, skipped);
        e.values.push_back({std::string(item), places.At(lines[i].offset + lead + skipped)});
      } else if (block == '>' && !e.values.empty()) {
        // A '>' block is folded into the one value pushed with its key, with a blank between
        // lines; the place remains that of the block's start.
        e.values.back().first += (e.values.back().first.empty() ? "" : " ") + std::string(trimmed);
      } else if (block != 0) {
        // A '|' block keeps its lines apart, each a value with its own place. An author block of
        // two lines thus gives two information lines.
        e.values.push_back({std::string(trimmed), o});
      } else {
        // An indented line that is neither a list item nor part of a block, such as a nested
        // mapping, is beyond this reader.
        return std::nullopt;
      }
      continue;
    }
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view key = text.substr(0, colon);
    // A key is letters, digits, '_' and '-' with no blanks, so that a sentence with a colon in it,
    // as in "Please note: this", is not taken for an entry.
    if (key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") !=
        std::string_view::npos) {
      return std::nullopt;
    }
    FrontEntry e;
    e.key = Lower(key);
    std::string_view value = Trim(text.substr(colon + 1));
    // An unindented key ends any block before it; otherwise the indented lines of a later list
    // would be swallowed as block text.
    block = 0;
    if (value == ">" || value == "|" || value == ">-" || value == "|-" || value == ">+" || value == "|+") {
      // Only the first character matters from here on: ">-" and ">+" are folded just as ">" is.
      block = value[0];
      // The empty value gives the folding above something to append to. A '|' block needs none, as
      // its lines push their own.
      if (block == '>') e.values.push_back({"", places.At(lines[i].offset + colon + 1)});
    } else if (!value.empty()) {
      std::size_t skipped;
      std::size_t lead = static_cast<std::size_t>(value.data() - text.data());
      value = Unquoted(value, skipped);
      e.values.push_back({std::string(value), places.At(lines[i].offset + lead + skipped)});
    }
    fm.entries.push_back(std::move(e));
  }
  if (fm.entries.empty()) return std::nullopt;  // "---" twice is two rules
  return fm;
}

// The settings of the plain format that front matter may give by name.
bool IsDirectiveKey(std::string_view key) {
  // Compared with FrontEntry::key, so these are in lower case. A key that is neither here nor
  // handled by name in Front is passed over without a message.
  static constexpr std::string_view kKeys[] = {"title-line", "info",         "scheme",      "custom-scheme",
                                               "menu-style", "menu-colours", "menu-colors", "indent",
                                               "output",     "page-break",   "phrases",     "comment"};
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

bool IsBreakTag(std::string_view html) {
  std::string t = Lower(Trim(html));
  if (!t.starts_with("<br") || !t.ends_with(">")) return false;
  // The text starts with "<br" and ends with ">", so it has at least 4 characters and the length
  // cannot go below zero. "<br>" leaves nothing, "<br />" leaves "/", and "<br class=x>" leaves
  // text that makes it no plain break.
  std::string_view rest = std::string_view(t).substr(3, t.size() - 4);
  rest = Trim(rest);
  return rest.empty() || rest == "/";
}

// Holds the state of one conversion. Run calls Parse twice, and md4c calls back into EnterBlock,
// EnterSpan, Text, LeaveSpan and LeaveBlock. Inline text gathers in text_ and code or HTML in
// verbatim_; when the block ends, Paragraph, Heading, Verbatim or TableBlock turns it into lines
// and passes them to Emit. Both readings take the same path, and survey_ decides whether lines are
// kept.
class Reader {
 public:
  // Keeps a view and a reference, not copies: the source and the options must outlive the Reader.
  Reader(std::string_view source, const MarkdownOptions& options) : source_(source), options_(options) {}

  MappedSource Run() {
    std::size_t first = source_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    places_.emplace(source_, first);
    std::optional<FrontMatter> fm = ReadFrontMatter(source_, first, *places_);
    bodyStart_ = fm ? fm->end : first;
    // Comes before the survey because it may set indent_, which the width below is worked out
    // from.
    if (fm) Front(*fm);

    // The survey: headings and the settings the layout needs.
    survey_ = true;
    Parse();
    survey_ = false;
    // Without a level from the options, a single top heading is taken as the document's title, so
    // the headings below it divide the text too; with none or several, level 1 alone does. This
    // needs the full count, hence the survey before it.
    sectionLevel_ = options_.sections != 0 ? options_.sections : (h1Count_ == 1 ? 2 : 1);
    width_ = options_.width != 0 ? options_.width : std::max(kNarrowest, kDefaultTextWidth - indent_);
    body_.clear();
    Parse();

    MappedSource out;
    out.lines = std::move(head_);
    // A title directive in a comment wins and is already among the body lines, so none is added
    // here. After it come the front matter's title and then a level 1 heading, provided it is the
    // only one.
    if (!titleGiven_) {
      if (frontTitle_) {
        out.lines.push_back(*frontTitle_);
      } else if (h1Count_ == 1 && h1Title_) {
        out.lines.push_back(*h1Title_);
      }
    }
    for (MappedLine& l : info_) out.lines.push_back(std::move(l));
    for (MappedLine& l : body_) out.lines.push_back(std::move(l));
    return out;
  }

 private:
  // ---- Front matter

  void Front(const FrontMatter& fm) {
    // Held back until the loop is done, so that the description follows authors and dates whatever
    // their order in the front matter. A repeated description replaces the earlier one, while
    // authors and dates add up.
    const FrontEntry* description = nullptr;
    std::vector<const std::pair<std::string, Origin>*> infos;
    for (const FrontEntry& e : fm.entries) {
      if (e.key == "title" && !e.values.empty()) {
        InlineText t(options_.strict);
        t.Add(e.values[0].first, TextStyle::kNone, e.values[0].second, InlineText::Reading::kVerbatim);
        frontTitle_ = ValueLine("title", t, image::kShortTitleMax, e.values[0].second);
      } else if (e.key == "author" || e.key == "authors" || e.key == "date") {
        for (const auto& v : e.values) infos.push_back(&v);
      } else if (e.key == "description") {
        description = &e;
      } else if (IsDirectiveKey(e.key)) {
        for (const auto& [value, origin] : e.values) {
          MappedLine line;
          line.Append("@@" + e.key + " ", origin, false);
          line.Append(value, origin, true);
          // Lets an indent given in the front matter take effect before any text is laid out.
          Survey(line.Text());
          head_.push_back(std::move(line));
        }
      }
    }
    // The information lines: author, date, then the description filled to their width,
    // as many as the screen holds beside those given by name.
    std::size_t room = image::kMaxInfoLines;
    for (const MappedLine& l : head_)
      if (l.Text().starts_with("@@info ") && room > 0) --room;
    // Fills one value into as many information lines as it needs. Words longer than a line are
    // cut, and once room is used up the rest is dropped.
    auto add = [&](const std::string& value, Origin origin) {
      InlineText t(options_.strict);
      t.Add(value, TextStyle::kNone, origin, InlineText::Reading::kVerbatim);
      for (const LaidLine& l : FillLines(t, static_cast<int>(image::kInfoLineMax), true)) {
        if (room == 0) return;
        --room;
        MappedLine line;
        line.Append("@@info ", origin, false);
        for (const WordRange& w : l) {
          // Comparing addresses tells whether this is the line's first word; the blank goes
          // between words and not before the first.
          if (&w != &l.front()) line.Append(" ", origin, false);
          for (std::size_t i = w.begin; i < w.end; ++i) line.Append(t.BytesOf(t.units[i]), t.units[i].origin, true);
        }
        info_.push_back(std::move(line));
      }
    };
    for (const auto* v : infos) add(v->first, v->second);
    if (description) {
      std::string text;
      // A description may have several values, from a list or a '|' block. They are joined to be
      // filled as one text, which is placed from the first value on.
      for (const auto& [value, origin] : description->values) text += (text.empty() ? "" : " ") + value;
      if (!description->values.empty()) add(text, description->values[0].second);
    }
  }

  // A directive line given by the author: the settings the layout must know first.
  void Survey(std::string_view line) {
    // The line must begin with "@@"; both callers see to that. Only the name and the value are
    // read here, and the line itself still goes to the parser.
    std::string_view rest = line.substr(2);
    std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
    std::string name = Lower(rest.substr(0, end));
    std::string_view value = end < rest.size() ? Trim(rest.substr(end + 1)) : std::string_view();
    if (name == "title") titleGiven_ = true;
    if (name == "indent") {
      int n = 0;
      // The n < 1000 test stops the number growing past 9999, so a long row of digits cannot
      // overflow. "12" goes 1, then 12; "100" is read in full and then ignored below, and indent_
      // keeps its value.
      for (char c : value) n = c >= '0' && c <= '9' && n < 1000 ? n * 10 + (c - '0') : n;
      if (n <= 79) indent_ = n;
    }
  }

  // "@@NAME " and the text, its blanks made one and cut to most columns.
  MappedLine ValueLine(std::string_view name, const InlineText& text, std::size_t most, Origin origin) {
    MappedLine line;
    line.Append("@@" + std::string(name) + " ", origin, false);
    // A blank is remembered and written only once a character follows, and only if one came
    // before, so leading and trailing blanks vanish and runs become one. With most 5, "ab cde"
    // gives "ab cd": two columns, then blank and 'c' make 4, 'd' makes 5, and 'e' would make 6.
    std::size_t columns = 0;
    bool blank = false, any = false;
    for (const Unit& u : text.units) {
      if (u.kind == Unit::kSpace || u.kind == Unit::kBreak) {
        blank = any;
        continue;
      }
      if (u.kind != Unit::kChar || u.aside) continue;
      // A character goes in whole or not at all, so a look-alike several columns wide is never cut
      // in half. A combining mark takes no column and still joins its letter when the line is
      // full.
      std::size_t need = u.width + (blank ? 1 : 0);
      if (columns + need > most) break;
      if (blank) line.Append(" ", u.origin, false);
      line.Append(text.BytesOf(u), u.origin, true);
      columns += need;
      blank = false;
      any = true;
    }
    return line;
  }

  // ---- md4c

  void Parse() {
    // Runs md4c once over the body. The lambdas capture nothing, as C function pointers require,
    // and reach the Reader through the last argument of md_parse. What is reset below belongs to
    // one reading; heading counts, titles, the indent and the entity cache carry over from the
    // survey.
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* self) {
      return static_cast<Reader*>(self)->EnterBlock(t, d);
    };
    parser.leave_block = [](MD_BLOCKTYPE t, void* d, void* self) {
      return static_cast<Reader*>(self)->LeaveBlock(t, d);
    };
    parser.enter_span = [](MD_SPANTYPE t, void* d, void* self) { return static_cast<Reader*>(self)->EnterSpan(t, d); };
    parser.leave_span = [](MD_SPANTYPE t, void* d, void* self) { return static_cast<Reader*>(self)->LeaveSpan(t, d); };
    parser.text = [](MD_TEXTTYPE t, const MD_CHAR* text, MD_SIZE size, void* self) {
      return static_cast<Reader*>(self)->Text(t, text, size);
    };
    containers_.clear();
    spans_.clear();
    links_.clear();
    refs_.clear();
    pending_.clear();
    leaf_ = Leaf::kNone;
    images_ = 0;
    needBlank_ = emitted_ = false;
    sections_ = titled_ = 0;
    // md4c scans some of its text with C string functions, which read up to a NUL: it
    // gets a copy that has one after its end (a std::string), not the caller's bytes.
    if (bodyText_.empty()) bodyText_ = std::string(source_.substr(bodyStart_));
    // Where measures text pointers against base_, so bodyText_ must not change while md_parse
    // runs.
    base_ = bodyText_.data();
    md_parse(bodyText_.data(), static_cast<MD_SIZE>(bodyText_.size()), &parser, this);
  }

  // Turns a pointer from md4c into a place in the source. Text that does not lie in bodyText_,
  // such as a constant of md4c's own, has no place and gets the last known one. last_ is also what
  // blocks and spans use, as their callbacks carry no pointer.
  Origin Where(const MD_CHAR* text) {
    if (text >= base_ && text <= base_ + bodyText_.size()) {
      last_ = places_->At(bodyStart_ + static_cast<std::size_t>(text - base_));
    }
    return last_;
  }

  // Gives the characters an entity stands for, by rendering it alone and undoing the HTML around
  // it: "&copy;" comes back as a paragraph holding the sign, and "&lt;" as one holding "&lt;",
  // which the table below turns into '<'. Results are cached, as a document tends to repeat its
  // entities.
  std::string Entity(std::string_view entity) {
    auto found = entities_.find(entity);
    if (found != entities_.end()) return found->second;
    // md4c's HTML renderer knows the entities of HTML; it writes "<p>X</p>\n", with
    // the characters that HTML reserves escaped.
    std::string html;
    const std::string text(entity);  // with a NUL after it, as for md_parse
    md_html(
        text.data(), static_cast<MD_SIZE>(text.size()),
        [](const MD_CHAR* t, MD_SIZE n, void* out) { static_cast<std::string*>(out)->append(t, n); }, &html, 0, 0);
    // Trimming comes before the paragraph tags are taken off, so it removes the final line feed
    // but not a blank that is itself the entity's value.
    std::string_view v = Trim(html);
    if (v.starts_with("<p>")) v.remove_prefix(3);
    if (v.ends_with("</p>")) v.remove_suffix(4);
    std::string out;
    // One pass from left to right, so that a character just produced is not read again: "&amp;lt;"
    // would become "&lt;" and not '<'.
    for (std::size_t i = 0; i < v.size(); ++i) {
      static constexpr std::pair<std::string_view, char> kEscapes[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
      bool done = false;
      for (const auto& [name, c] : kEscapes) {
        if (v.substr(i).starts_with(name)) {
          out += c;
          i += name.size() - 1;
          done = true;
          break;
        }
      }
      if (!done) out += v[i];
    }
    entities_.emplace(std::string(entity), out);
    return out;
  }

  std::string Attribute(const MD_ATTRIBUTE& a) {
    std::string out;
    if (a.text == nullptr) return out;
    // substr_offsets has one entry more than there are parts, and the last equals size, which ends
    // the loop. "a&amp;b" has offsets 0, 1, 6 and 7, and its parts are "a", the entity and "b".
    for (int i = 0; a.substr_offsets[i] < a.size; ++i) {
      std::string_view part(a.text + a.substr_offsets[i], a.substr_offsets[i + 1] - a.substr_offsets[i]);
      if (a.substr_types[i] == MD_TEXT_ENTITY) {
        out += Entity(part);
      } else if (a.substr_types[i] == MD_TEXT_NULLCHAR) {
        out += "\uFFFD";
      } else {
        out += part;
      }
    }
    // An attribute is written on one line of the text (a link's address in the notes):
    // a line end in it, from an entity such as "&#10;" or the source's own, would start
    // a line that no place of the source answers for. It shows as a blank.
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return out;
  }

  // ---- Containers and blank lines

  struct Container {
    enum Kind : std::uint8_t { kQuote, kList, kItem } kind;
    // kList
    bool ordered = false, tight = false;
    unsigned next = 1;
    char delimiter = '.';
    int depth = 0;  // bullet lists around this one
    // kItem
    std::string marker;
    // In characters, which for a marker is also columns, not in bytes; the lines under the first
    // are indented by this much.
    int markerWidth = 0;
    bool markerShown = false;
  };

  // An item is pushed straight onto its list, so the entry under an item on top is that list.
  // Inside a quote within a tight item the top is the quote, and blocks there are parted by blank
  // lines as usual.
  bool TightContext() const {
    std::size_t n = containers_.size();
    return n >= 2 && containers_[n - 1].kind == Container::kItem && containers_[n - 2].tight;
  }

  // A quote takes the bar and a blank, an item its marker; a list itself adds nothing. An item
  // marked "10. " inside a quote gives 2 + 4 = 6. It must agree with what Prefix writes.
  int PrefixWidth() const {
    int w = 0;
    for (const Container& c : containers_)
      w += c.kind == Container::kQuote ? 2 : c.kind == Container::kItem ? c.markerWidth : 0;
    return w;
  }

  // The prefix of the next line; the first line of an item shows its marker.
  std::string Prefix(bool blankLine) {
    // Changes state: the first call for a line with text uses up the marker, and later calls give
    // blanks of the same width. Call it once the line is certain to be written, and in the order
    // of the lines.
    std::string out;
    for (Container& c : containers_) {
      if (c.kind == Container::kQuote) {
        out += kBar;
        out += ' ';
      } else if (c.kind == Container::kItem) {
        // The test is made for each open item, so a list that starts right at the beginning of an
        // item shows both markers on one line.
        if (!blankLine && !c.markerShown) {
          out += c.marker;
          c.markerShown = true;
        } else {
          out.append(static_cast<std::size_t>(c.markerWidth), ' ');
        }
      }
    }
    if (blankLine) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    return out;
  }

  // Deep nesting can eat up the width, so at least 10 columns are left for text: with a width of
  // 30 and a prefix of 26, the text gets 10 and the line runs past the width.
  int Available() const { return std::max(kNarrowest / 2, width_ - PrefixWidth()); }

  void Emit(MappedLine line) {
    if (!survey_) body_.push_back(std::move(line));
    // Set in the survey as well, so that blank lines are decided alike in both readings.
    emitted_ = true;
  }

  void Emit(LineWriter& w) { Emit(w.Finish()); }

  void FlushBlank() {
    // Nothing is written before the first line, so the document does not open with a blank. The
    // blank line carries the bars of the quotes open at this moment, and does not use up an item's
    // marker.
    if (needBlank_ && emitted_) {
      MappedLine blank;
      blank.Append(Prefix(true), last_, false);
      Emit(std::move(blank));
    }
    needBlank_ = false;
  }

  // Before a block's first line: the blank line that parts it from the one before, and
  // the directives that came before it.
  void BeginBlock() {
    FlushBlank();
    FlushDirectives();
  }

  // Only notes that a blank line is due. It is written when another block follows, so none is left
  // hanging at the end.
  void EndBlock() { needBlank_ = !TightContext(); }

  void FlushDirectives() {
    // Directives go out without a prefix, even inside a quote or an item, since a bar or marker
    // before "@@" would make text of them.
    for (MappedLine& l : pending_) Emit(std::move(l));
    pending_.clear();
  }

  // ---- Blocks

  enum class Leaf : std::uint8_t { kNone, kParagraph, kImplicit, kHeading, kCode, kHtml, kCell };

  void EnsureLeaf() {
    if (leaf_ == Leaf::kNone) {
      leaf_ = Leaf::kImplicit;  // the text of a tight list's item comes without a paragraph
      text_.Clear();
    }
  }

  void EndImplicitLeaf() {
    if (leaf_ == Leaf::kImplicit) {
      Paragraph();
      leaf_ = Leaf::kNone;
    }
  }

  int EnterBlock(MD_BLOCKTYPE type, void* detail) {
    // In a tight item, a nested list may follow the item's text with no paragraph end in between.
    // The text must be written now, while its own item is still the innermost container.
    if (type != MD_BLOCK_DOC) EndImplicitLeaf();
    switch (type) {
      case MD_BLOCK_QUOTE:
        // The blank line is written before the container is pushed, here and for lists and items,
        // so that it has the prefix of what surrounds the new container.
        FlushBlank();
        containers_.push_back({Container::kQuote});
        break;
      case MD_BLOCK_UL: {
        FlushBlank();
        Container c{Container::kList};
        c.tight = static_cast<MD_BLOCK_UL_DETAIL*>(detail)->is_tight != 0;
        // Counts the bullet lists already open, before this one is pushed; numbered lists do not
        // change the bullet.
        for (const Container& o : containers_) c.depth += o.kind == Container::kList && !o.ordered ? 1 : 0;
        containers_.push_back(c);
        break;
      }
      case MD_BLOCK_OL: {
        FlushBlank();
        auto* d = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
        Container c{Container::kList};
        c.ordered = true;
        c.tight = d->is_tight != 0;
        c.next = d->start;
        c.delimiter = d->mark_delimiter;
        containers_.push_back(c);
        break;
      }
      case MD_BLOCK_LI: {
        FlushBlank();
        auto* d = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
        // The list is on top when its item begins. This reference must not be used after the
        // push_back below, which may move the containers.
        Container& list = containers_.back();
        Container item{Container::kItem};
        if (list.ordered) {
          item.marker = std::to_string(list.next++) + list.delimiter + " ";
        } else if (!d->is_task) {
          // The bullets repeat after the third depth: depth 3 has the first one again. A task in a
          // bullet list shows its box instead of a bullet, while a numbered one shows both, as in
          // "2. [x] ".
          item.marker = std::string(kBullets[list.depth % std::size(kBullets)]) + " ";
        }
        if (d->is_task) item.marker += d->task_mark == ' ' ? "[ ] " : "[x] ";
        item.markerWidth = 0;
        // Decodes the marker to count characters: the first bullet and its blank are 4 bytes but 2
        // columns.
        for (std::size_t pos = 0; pos < item.marker.size(); ++item.markerWidth) {
          char32_t cp;
          DecodeUtf8(item.marker, pos, cp);
        }
        containers_.push_back(item);
        break;
      }
      case MD_BLOCK_HR: {
        BeginBlock();
        LineWriter w(options_.strict);
        w.Shown(Prefix(false), last_, false);
        w.Shown(Repeat(kRule, Available()), last_, false);
        Emit(w);
        EndBlock();
        break;
      }
      case MD_BLOCK_H:
        leaf_ = Leaf::kHeading;
        level_ = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
        text_.Clear();
        break;
      case MD_BLOCK_CODE:
        leaf_ = Leaf::kCode;
        verbatim_.clear();
        break;
      case MD_BLOCK_HTML:
        leaf_ = Leaf::kHtml;
        verbatim_.clear();
        break;
      case MD_BLOCK_P:
        leaf_ = Leaf::kParagraph;
        text_.Clear();
        break;
      case MD_BLOCK_TABLE:
        table_ = Table{};
        table_.columns = static_cast<MD_BLOCK_TABLE_DETAIL*>(detail)->col_count;
        break;
      case MD_BLOCK_THEAD: headRow_ = true; break;
      case MD_BLOCK_TBODY: headRow_ = false; break;
      case MD_BLOCK_TR: table_.rows.push_back({headRow_, {}}); break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD: {
        leaf_ = Leaf::kCell;
        text_.Clear();
        // Finished cells are pushed when they end, so their number is the index of the cell now
        // starting.
        std::size_t column = table_.rows.empty() ? 0 : table_.rows.back().cells.size();
        if (table_.aligns.size() <= column) table_.aligns.resize(column + 1, MD_ALIGN_DEFAULT);
        // The header row decides a column's alignment; a body cell has a say only where none has
        // been set.
        if (headRow_ || table_.aligns[column] == MD_ALIGN_DEFAULT) {
          table_.aligns[column] = static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align;
        }
        break;
      }
      case MD_BLOCK_DOC: break;
    }
    return 0;
  }

  int LeaveBlock(MD_BLOCKTYPE type, void*) {
    switch (type) {
      case MD_BLOCK_QUOTE:
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        EndImplicitLeaf();
        containers_.pop_back();
        // Asked after the pop, so it is the surroundings that decide whether a blank line follows,
        // not the container just closed.
        needBlank_ = !TightContext();
        break;
      case MD_BLOCK_LI: {
        EndImplicitLeaf();
        if (!containers_.back().markerShown) {
          // An empty item still shows its marker.
          BeginBlock();
          MappedLine line;
          line.Append(Prefix(false), last_, false);
          Emit(std::move(line));
        }
        containers_.pop_back();
        // With the item gone, its list is on top. A loose list has its items parted by blank
        // lines, a tight one does not.
        needBlank_ = !containers_.back().tight;
        break;
      }
      case MD_BLOCK_H:
        Heading();
        leaf_ = Leaf::kNone;
        break;
      case MD_BLOCK_CODE:
        Verbatim(kCodeIndent);
        leaf_ = Leaf::kNone;
        break;
      case MD_BLOCK_HTML:
        Html();
        leaf_ = Leaf::kNone;
        break;
      case MD_BLOCK_P:
        Paragraph();
        leaf_ = Leaf::kNone;
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        if (!table_.rows.empty()) table_.rows.back().cells.push_back(std::move(text_));
        // A moved-from text has no contents to count on, so a fresh one replaces it, made with the
        // strict setting.
        text_ = InlineText(options_.strict);
        leaf_ = Leaf::kNone;
        break;
      case MD_BLOCK_TABLE: TableBlock(); break;
      case MD_BLOCK_DOC:
        EndImplicitLeaf();
        // The last section has no heading after it to write out its references, so the document's
        // end does it.
        FlushReferences();
        FlushDirectives();
        break;
      default: break;
    }
    return 0;
  }

  // The innermost span decides alone; styles do not add up. Bold inside italic is shown bold, and
  // italic returns when the bold span ends.
  TextStyle Style() const { return spans_.empty() ? TextStyle::kNone : spans_.back(); }

  int EnterSpan(MD_SPANTYPE type, void* detail) {
    // LeaveSpan has the same test, so that pushes and pops stay paired.
    if (leaf_ == Leaf::kCode || leaf_ == Leaf::kHtml) return 0;
    EnsureLeaf();
    switch (type) {
      case MD_SPAN_EM: spans_.push_back(TextStyle::kItalic); break;
      case MD_SPAN_STRONG: spans_.push_back(TextStyle::kBold); break;
      case MD_SPAN_CODE: spans_.push_back(TextStyle::kUnderline); break;
      case MD_SPAN_A: {
        auto* d = static_cast<MD_SPAN_A_DETAIL*>(detail);
        // The number of units so far marks where the link's text will begin, which lets LeaveSpan
        // collect just that text to compare with the address.
        links_.push_back({Attribute(d->href), text_.units.size(), last_});
        // A link has no style of its own, but still pushes the current one, because LeaveSpan pops
        // one entry for any span.
        spans_.push_back(Style());
        break;
      }
      case MD_SPAN_IMG:
        // Images can be nested in an image's alternative text, so they are counted: the outermost
        // one turns aside on, and only its end turns it off.
        if (images_++ == 0) text_.SetAside(true);
        text_.AddShown("[image: ", TextStyle::kNone, last_);
        spans_.push_back(Style());
        break;
      default: spans_.push_back(Style()); break;  // strikethrough and the rest keep their text as it is
    }
    return 0;
  }

  int LeaveSpan(MD_SPANTYPE type, void*) {
    if (leaf_ == Leaf::kCode || leaf_ == Leaf::kHtml) return 0;
    if (!spans_.empty()) spans_.pop_back();
    if (type == MD_SPAN_IMG) {
      text_.AddShown("]", TextStyle::kNone, last_);
      if (images_ > 0 && --images_ == 0) text_.SetAside(false);
    }
    if (type == MD_SPAN_A && !links_.empty()) {
      Link link = std::move(links_.back());
      links_.pop_back();
      std::string shown;
      for (std::size_t i = link.firstUnit; i < text_.units.size(); ++i)
        if (text_.units[i].kind == Unit::kChar) shown += text_.BytesOf(text_.units[i]);
      Reference(link, shown);
    }
    return 0;
  }

  struct Link {
    std::string address;
    std::size_t firstUnit;
    Origin origin;
  };

  // A link's address, numbered among those of its section, unless the text shows it
  // (an autolink) or it leads within the document.
  void Reference(const Link& link, const std::string& shown) {
    const std::string& a = link.address;
    if (a.empty() || a.front() == '#') return;
    // Covers links whose text is the address itself, including those where a scheme was put before
    // what the author wrote, such as "mailto:" before a mail address.
    if (a == shown || a == "mailto:" + shown || a == "http://" + shown || a == "https://" + shown) return;
    // An address already listed keeps its number. Otherwise found is the end and n is one more
    // than the list holds: after two addresses, a new one is [3], while the first one again is
    // [1]. n is taken before push_back, which may invalidate found.
    auto found = std::find_if(refs_.begin(), refs_.end(), [&](const Link& r) { return r.address == a; });
    std::size_t n = static_cast<std::size_t>(found - refs_.begin()) + 1;
    if (found == refs_.end()) refs_.push_back(link);
    text_.SetAside(true);
    text_.AddShown("[" + std::to_string(n) + "]", TextStyle::kNone, link.origin);
    // Inside an image everything stays aside, so the earlier state is restored instead of simply
    // switching it off.
    text_.SetAside(images_ > 0);
  }

  // Writes the numbered addresses gathered so far and empties the list, so that numbers start at 1
  // again in the next section. Addresses are not filled to the width: each stays whole on its
  // line. No prefix is needed, since this runs with no container open.
  void FlushReferences() {
    if (refs_.empty()) return;
    BeginBlock();
    for (std::size_t k = 0; k < refs_.size(); ++k) {
      LineWriter w(options_.strict);
      w.Shown("[" + std::to_string(k + 1) + "] ", refs_[k].origin, false);
      w.Shown(refs_[k].address, refs_[k].origin, false);
      Emit(w);
    }
    refs_.clear();
    EndBlock();
  }

  int Text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
    std::string_view s(text, size);
    // Taken before anything else, since it also moves last_ on, whichever way the text is then
    // handled.
    Origin o = Where(text);
    if (leaf_ == Leaf::kCode || leaf_ == Leaf::kHtml) {
      if (type == MD_TEXT_NULLCHAR) s = "\uFFFD";
      verbatim_.push_back({std::string(s), o});
      return 0;
    }
    if (comment_) {
      // An HTML comment inside a paragraph, line by line.
      if (type == MD_TEXT_SOFTBR || type == MD_TEXT_BR) {
        // Line breaks come as text types of their own here, so a line feed is put in for Comment
        // to split at.
        comment_->push_back({"\n", o});
        return 0;
      }
      comment_->push_back({std::string(s), o});
      if (s.find("-->") != std::string_view::npos) EndInlineComment();
      return 0;
    }
    EnsureLeaf();
    switch (type) {
      case MD_TEXT_NORMAL: text_.Add(s, Style(), o, InlineText::Reading::kProse); break;
      case MD_TEXT_NULLCHAR: text_.AddShown("\uFFFD", Style(), o); break;
      case MD_TEXT_BR: text_.AddBreak(o); break;
      case MD_TEXT_SOFTBR: text_.AddSpace(o); break;
      // Read as verbatim, so that braces written as entities are shown and do not form a tag,
      // which is how an author can write "{page}" as text.
      case MD_TEXT_ENTITY: text_.Add(Entity(s), Style(), o, InlineText::Reading::kVerbatim); break;
      case MD_TEXT_CODE:
      case MD_TEXT_LATEXMATH: text_.Add(s, Style(), o, InlineText::Reading::kVerbatim); break;
      case MD_TEXT_HTML:
        // From here until the piece that holds "-->", text goes to comment_ and not into the
        // paragraph.
        if (s.starts_with("<!--")) {
          comment_.emplace();
          comment_->push_back({std::string(s), o});
          if (s.find("-->") != std::string_view::npos) EndInlineComment();
        } else if (IsBreakTag(s)) {
          text_.AddBreak(o);
        } else {
          // Other inline HTML is shown as the author wrote it, but as aside it stays out of
          // titles.
          text_.SetAside(true);
          text_.Add(s, Style(), o, InlineText::Reading::kVerbatim);
          text_.SetAside(images_ > 0);
        }
        break;
    }
    return 0;
  }

  void EndInlineComment() {
    // The surrounding paragraph is still being gathered and is written at its own end, so whatever
    // Comment writes at once comes before that paragraph.
    std::vector<Chunk> chunks = std::move(*comment_);
    comment_.reset();
    Comment(chunks);
  }

  struct Chunk {
    std::string text;
    Origin origin;
  };

  // An HTML comment whose text opens with "@@" holds lines of the plain format; they
  // go to the parser as written, before the next block. Any other comment is left out,
  // as every renderer leaves it out.
  void Comment(const std::vector<Chunk>& chunks) {
    // The comment's lines with the place of their first character.
    std::vector<Chunk> lines(1);
    // Splits the pieces at line feeds. A piece may run over several lines, so the place is carried
    // along: a line feed moves to column 1 of the next line, and UTF-8 continuation bytes do not
    // advance the column.
    for (const Chunk& c : chunks) {
      Origin o = c.origin;
      for (char ch : c.text) {
        if (ch == '\n') {
          lines.push_back({});
          ++o.line;
          o.column = 1;
          continue;
        }
        if (lines.back().text.empty()) lines.back().origin = o;
        lines.back().text += ch;
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++o.column;
      }
    }
    while (lines.size() > 1 && Trim(lines.back().text).empty()) lines.pop_back();
    // Without "<!--" and "-->".
    if (!lines.empty()) {
      std::string& first = lines.front().text;
      std::size_t open = first.find("<!--");
      if (open != std::string::npos) {
        // Places must follow what is cut off. For "<!-- @@indent 4 -->" at column 1, removing the
        // opening moves the place to column 5, and removing the blank before "@@" further down
        // moves it to 6, where the directive does stand.
        first.erase(0, open + 4);
        lines.front().origin.column += static_cast<int>(open + 4);
      }
      std::string& last = lines.back().text;
      std::size_t close = last.rfind("-->");
      if (close != std::string::npos) last.erase(close);
    }
    std::string_view firstText;
    for (const Chunk& l : lines) {
      if (!Trim(l.text).empty()) {
        firstText = Trim(l.text);
        break;
      }
    }
    if (!firstText.starts_with("@@")) return;
    std::vector<MappedLine> written;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      std::string text = lines[k].text;
      Origin o = lines[k].origin;
      if (Trim(text).empty()) continue;
      std::size_t lead = text.find_first_not_of(" \t");
      // Blanks are taken away only before a directive. Other lines keep their indentation, as it
      // may be part of a drawing.
      if (text.compare(lead, 2, "@@") == 0) {
        text.erase(0, lead);
        o.column += static_cast<int>(lead);
      }
      if (k + 1 == lines.size()) {
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
      }
      // Noted as the comment is met, so the survey already knows an indent or title that stands
      // far down in the document.
      if (text.starts_with("@@")) Survey(text);
      MappedLine line;
      // Written directly and not through LineWriter, whose Finish would guard the text against
      // being read as directives or tags.
      line.Append(text, o, true);
      written.push_back(std::move(line));
    }
    // Settings alone wait for the next block, so that a @@section starts at its first
    // line; lines of the book (colour art, text) are a block of their own here.
    if (std::all_of(written.begin(), written.end(), [](const MappedLine& l) { return IsDirectiveLine(l.Text()); })) {
      for (MappedLine& l : written) pending_.push_back(std::move(l));
      return;
    }
    BeginBlock();
    for (MappedLine& l : written) Emit(std::move(l));
    EndBlock();
  }

  void Paragraph() {
    if (text_.Empty()) return;
    std::size_t from = 0;
    std::string marker;
    bool screenOnly = false;
    // Only outside quotes and lists, where Prefix is empty and the marker really opens the line,
    // as LineWriter::Marker requires.
    if (containers_.empty()) {
      // A launch line or a screen-only paragraph, as a plain line opens with one.
      std::string head;
      std::size_t i = 0;
      // Gathers the first three characters, stopping early at a blank, a break or a tag.
      for (; i < text_.units.size() && head.size() < 3 && text_.units[i].kind == Unit::kChar; ++i) {
        head += text_.BytesOf(text_.units[i]);
      }
      if (head.starts_with("-C-")) {
        screenOnly = true;
        // The marker is three units of one character each, left out of the filling and put back on
        // each line below.
        from = 3;
      } else if (head.starts_with("[X")) {
        for (std::size_t k = 0; k < text_.units.size(); ++k) {
          const Unit& u = text_.units[k];
          if (u.kind == Unit::kTag) break;
          marker += u.kind == Unit::kChar ? std::string(text_.BytesOf(u)) : std::string(" ");
          if (u.kind == Unit::kChar && text_.BytesOf(u) == "]") {
            from = k + 1;
            break;
          }
        }
        // Only a whole launch marker, "[X ... :PROGRAM ...]", makes one: "[X] done" in
        // Markdown is text.
        std::size_t colon = marker.find(':');
        // Refused are a marker without "]", without a colon, with nothing between colon and "]",
        // or with a blank after the colon. "[X a:B]" has its colon at 4 and 7 characters, so 5 is
        // below 6 and it is accepted; in "[X a:]" 5 is not below 5 and it stays text.
        if (from == 0 || colon == std::string::npos || colon + 1 >= marker.size() - 1 || marker[colon + 1] == ' ') {
          marker.clear();
          from = 0;
        }
      }
    }
    BeginBlock();
    std::vector<LaidLine> lines = FillLines(text_, Available(), false, from);
    // A paragraph that is only a marker leaves nothing to fill, but still needs a line to carry
    // it.
    if (lines.empty()) lines.emplace_back();
    Origin origin = text_.units.front().origin;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      LineWriter w(options_.strict);
      w.Shown(Prefix(false), origin, false);
      // A launch marker stands once, on the first line, whereas each line of a screen-only
      // paragraph needs its own "-C-".
      if (k == 0 && !marker.empty()) w.Marker(marker, origin);
      if (screenOnly) w.Marker("-C-", origin);
      w.Words(text_, lines[k]);
      Emit(w);
    }
    EndBlock();
  }

  void Heading() {
    Origin origin = text_.Empty() ? last_ : text_.units.front().origin;
    bool top = containers_.empty();
    // Plain leaves out what is aside, so a heading made of just an image is written as a heading
    // but starts no section.
    bool titled = !Trim(text_.Plain()).empty();
    if (survey_ && top && level_ == 1) {
      // The first such heading is kept; Run uses it only if the count is still 1 at the end.
      if (++h1Count_ == 1) h1Title_ = ValueLine("title", text_, image::kShortTitleMax, origin);
    }
    // Not decided in the survey, because sectionLevel_ depends on the survey's own count. Past the
    // limit on sections, headings are still written, only without a directive.
    bool section = !survey_ && top && level_ <= sectionLevel_ && titled && sections_ < image::kMaxSections;
    // The references belong to the section that ends here, so they must be out before the new
    // section's directive is written.
    if (section) FlushReferences();
    BeginBlock();
    if (section) {
      // Titled sections as long as the menu has room, untitled ones after them.
      ++sections_;
      Emit(titled_ < image::kMaxSectionTitles ? ValueLine("section", text_, image::kSectionTitleMax, origin)
                                              : MappedLine(Untitled(origin)));
      ++titled_;
    }
    std::vector<LaidLine> lines = FillLines(text_, Available());
    if (lines.empty()) lines.emplace_back();
    for (std::size_t k = 0; k < lines.size(); ++k) {
      LineWriter w(options_.strict);
      w.Shown(Prefix(false), origin, false);
      if (k == 0 && section) w.Tag("{page}", origin);  // every section starts a printed page
      w.Words(text_, lines[k], TextStyle::kBold);
      Emit(w);
    }
    EndBlock();
  }

  static MappedLine Untitled(Origin origin) {
    MappedLine line;
    line.Append("@@section", origin, false);
    return line;
  }

  // A code block (indent 4) or an HTML block (indent 0), line for line, tabs expanded.
  void Verbatim(int indent) {
    // Each character becomes a chunk with its own place, so that a message about one character of
    // code can name its exact column.
    std::vector<std::vector<Chunk>> lines(1);
    for (const Chunk& c : verbatim_) {
      Origin o = c.origin;
      for (std::size_t pos = 0; pos < c.text.size();) {
        if (c.text[pos] == '\n') {
          lines.emplace_back();
          ++pos;
          ++o.line;
          o.column = 1;
          continue;
        }
        std::size_t start = pos;
        char32_t cp;
        DecodeUtf8(c.text, pos, cp);
        lines.back().push_back({c.text.substr(start, pos - start), o});
        ++o.column;
      }
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    BeginBlock();
    for (const auto& chars : lines) {
      LineWriter w(options_.strict);
      Origin origin = chars.empty() ? last_ : chars.front().origin;
      // An empty line takes the prefix without trailing blanks, and no indent, so that it really
      // is empty outside a quote.
      std::string prefix = Prefix(chars.empty());
      if (!chars.empty()) prefix.append(static_cast<std::size_t>(indent), ' ');
      w.Shown(prefix, origin, false);
      int column = 0;
      for (const Chunk& ch : chars) {
        if (ch.text == "\t") {
          // Tab stops are counted from the start of the code, not from the prefix and indent: at
          // column 3 a tab becomes 5 blanks and leads to column 8. The blanks all have the tab's
          // own place.
          int n = kTabStop - column % kTabStop;
          w.Shown(std::string(static_cast<std::size_t>(n), ' '), ch.origin, false);
          column += n;
        } else {
          w.Shown(ch.text, ch.origin, true);
          ++column;
        }
      }
      Emit(w);
    }
    EndBlock();
  }

  void Html() {
    std::string all;
    for (const Chunk& c : verbatim_) all += c.text;
    std::string_view t = Trim(all);
    // Only a block that is a comment from end to end is treated as one; with other HTML around it,
    // the block is shown as it stands.
    if (t.starts_with("<!--") && t.ends_with("-->")) {
      Comment(verbatim_);
      return;
    }
    if (IsBreakTag(t)) return;
    Verbatim(0);
  }

  // ---- Tables

  struct Row {
    bool head;
    std::vector<InlineText> cells;
  };
  struct Table {
    unsigned columns = 0;
    std::vector<MD_ALIGN> aligns;
    std::vector<Row> rows;
  };

  // Column widths from the contents, within what the shift can reach and a line can
  // hold; columns that do not fit share the room left by those that do.
  std::vector<int> ColumnWidths(std::size_t n, const std::vector<int>& natural) {
    // A column has a bar and a blank on either side of its text, and one more bar closes the row:
    // 3 columns need 10.
    int borders = 3 * static_cast<int>(n) + 1;
    int room = std::min(kLastReachableColumn - indent_, kMostLineCharacters) - PrefixWidth() - borders;
    std::vector<int> widths = natural;
    int total = 0;
    for (int w : natural) total += w;
    if (total <= room) return widths;
    std::vector<std::size_t> order(n);
    for (std::size_t c = 0; c < n; ++c) order[c] = c;
    // Narrow columns are served first, and what they do not use is shared among the wider ones.
    // With room 100 and natural widths 10, 60 and 80, the first gets 10 of its share of 33; 90 is
    // left, so the second gets 45 and the third 45.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return natural[a] < natural[b]; });
    // At least one column of width each, even if nesting and borders have used up the room; the
    // row is then longer than the limit.
    int left = std::max(room, static_cast<int>(n));
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t c = order[k];
      int share = std::max(1, left / static_cast<int>(n - k));
      widths[c] = std::min(natural[c], share);
      left -= widths[c];
    }
    return widths;
  }

  std::string Border(std::string_view left, std::string_view middle, std::string_view right,
                     const std::vector<int>& widths) {
    std::string out(left);
    for (std::size_t c = 0; c < widths.size(); ++c) {
      if (c > 0) out += middle;
      // Two more than the text's width, for the blanks beside it, so that the corners and
      // crossings stand over the bars: widths 3 and 1 give runs of 5 and 3.
      out += Repeat(kRule, widths[c] + 2);
    }
    return out + std::string(right);
  }

  void TableBlock() {
    std::size_t n = table_.columns;
    for (const Row& r : table_.rows) n = std::max(n, r.cells.size());
    if (n == 0) return;
    table_.aligns.resize(n, MD_ALIGN_DEFAULT);
    InlineText empty(options_.strict);
    // A row may have fewer cells than the table has columns; the missing ones read as empty. The
    // explicit return type keeps this a reference and avoids copying each cell.
    auto cell = [&](const Row& r, std::size_t c) -> const InlineText& {
      return c < r.cells.size() ? r.cells[c] : empty;
    };
    std::vector<int> natural(n, 1);
    for (const Row& r : table_.rows) {
      for (std::size_t c = 0; c < n; ++c) {
        // A width no text reaches, so that lines end only at forced breaks; the longest of them is
        // the width the column would like to have.
        for (const LaidLine& l : FillLines(cell(r, c), INT_MAX / 2))
          natural[c] = std::max(natural[c], ColumnsOfLine(cell(r, c), l));
      }
    }
    std::vector<int> widths = ColumnWidths(n, natural);
    // Borders and prefixes have no text of their own, so they are placed at the first cell with
    // text in the first row, or at the last known place when that row is empty.
    Origin origin = last_;
    for (const Row& r : table_.rows) {
      for (const InlineText& t : r.cells) {
        if (!t.Empty()) {
          origin = t.units.front().origin;
          break;
        }
      }
      break;
    }

    // Each row's lines, cells filled within their column.
    struct Laid {
      std::vector<std::vector<LaidLine>> cells;
      // A row whose cells are all empty still takes one line.
      std::size_t height = 1;
    };
    std::vector<Laid> laid;
    bool wrapped = false;
    for (const Row& r : table_.rows) {
      Laid l;
      for (std::size_t c = 0; c < n; ++c) {
        l.cells.push_back(FillLines(cell(r, c), widths[c], true));
        l.height = std::max(l.height, l.cells.back().size());
      }
      // Once a body row takes more than one line, rules are drawn between all rows, as the reader
      // could not otherwise tell a new row from a continued one. A wrapped header does not count,
      // since a rule follows it anyway.
      wrapped = wrapped || (!r.head && l.height > 1);
      laid.push_back(std::move(l));
    }

    BeginBlock();
    auto border = [&](std::string_view a, std::string_view b, std::string_view c) {
      LineWriter w(options_.strict);
      w.Shown(Prefix(false), origin, false);
      w.Shown(Border(a, b, c, widths), origin, false);
      Emit(w);
    };
    border("\u250C", "\u252C", "\u2510");
    for (std::size_t k = 0; k < table_.rows.size(); ++k) {
      const Row& r = table_.rows[k];
      if (k > 0 && (table_.rows[k - 1].head != r.head)) {
        border("\u251C", "\u253C", "\u2524");
      } else if (k > 0 && wrapped) {
        border("\u251C", "\u253C", "\u2524");
      }
      for (std::size_t line = 0; line < laid[k].height; ++line) {
        // The row is written with styles and, if that is too long, once more without. Prefix can
        // be called again for the second try because the top border has already used up any item
        // marker.
        for (bool styled : {true, false}) {
          LineWriter w(options_.strict);
          w.Shown(Prefix(false), origin, false);
          w.Shown(kBar, origin, false);
          for (std::size_t c = 0; c < n; ++c) {
            const InlineText& t = cell(r, c);
            const std::vector<LaidLine>& lines = laid[k].cells[c];
            LaidLine empty_line;
            const LaidLine& l = line < lines.size() ? lines[line] : empty_line;
            int pad = std::max(0, widths[c] - ColumnsOfLine(t, l));
            // A centred text with an odd number of spare columns leans left: of 5, 2 go before it
            // and 3 after.
            int before = table_.aligns[c] == MD_ALIGN_RIGHT ? pad : table_.aligns[c] == MD_ALIGN_CENTER ? pad / 2 : 0;
            Origin at = l.empty() || l.front().begin == l.front().end ? origin : t.units[l.front().begin].origin;
            w.Shown(std::string(static_cast<std::size_t>(1 + before), ' '), at, false);
            w.Words(t, l, r.head ? TextStyle::kBold : TextStyle::kNone, styled);
            w.Shown(std::string(static_cast<std::size_t>(pad - before + 1), ' '), at, false);
            w.Shown(kBar, at, false);
          }
          // The styles are left out of a row they would make too long.
          if (styled && w.Characters() > kMostLineCharacters) continue;
          Emit(w);
          break;
        }
      }
    }
    border("\u2514", "\u2534", "\u2518");
    EndBlock();
  }

  std::string_view source_;
  const MarkdownOptions& options_;
  // Optional because the offset of the first line is known only in Run.
  std::optional<Places> places_;
  std::size_t bodyStart_ = 0;
  std::string bodyText_;  // the Markdown after any front matter, as md4c reads it
  const MD_CHAR* base_ = nullptr;
  bool survey_ = false;

  // What the survey found.
  int h1Count_ = 0;
  std::optional<MappedLine> h1Title_;
  std::optional<MappedLine> frontTitle_;
  bool titleGiven_ = false;
  int indent_ = 0;

  int sectionLevel_ = 1;
  int width_ = kDefaultTextWidth;

  // Kept apart because they are made in a different order from the one Run puts them in.
  std::vector<MappedLine> head_, info_, body_;
  std::vector<MappedLine> pending_;  // directives from comments, before the next block
  std::vector<Container> containers_;
  std::vector<TextStyle> spans_;
  // links_ is a stack of the links still open, refs_ the numbered addresses of the current
  // section.
  std::vector<Link> links_, refs_;
  Leaf leaf_ = Leaf::kNone;
  int level_ = 0;
  int images_ = 0;  // images open around the text
  // Uses options_, which must therefore stay declared before it.
  InlineText text_{options_.strict};
  std::vector<Chunk> verbatim_;
  // Has a value only while an inline comment is open; Text checks this to know where to send what
  // it gets.
  std::optional<std::vector<Chunk>> comment_;
  Table table_;
  bool headRow_ = false;
  bool needBlank_ = false, emitted_ = false;
  std::size_t sections_ = 0, titled_ = 0;
  Origin last_{1, 1};
  // The transparent comparison lets Entity look up a string_view without making a string of it.
  std::map<std::string, std::string, std::less<>> entities_;
};

}  // namespace

// The Reader lives for this call alone. The lines returned own their text, so neither source nor
// options needs to outlast it.
MappedSource ReadMarkdown(std::string_view source, const MarkdownOptions& options) {
  return Reader(source, options).Run();
}

}  // namespace lectern::bind
