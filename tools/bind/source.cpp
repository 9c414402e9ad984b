// The source parser. It never stops at the first fault: every line is looked at, so that
// an author sees all the errors of a document at once.
#include "bind/source.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "bind/compose.h"
#include "bind/lookalikes.h"
#include "store/image.h"
#include "store/line_decoder.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace lectern::bind {
namespace {

constexpr int kTabStop = 8;

std::string CodePoint(char32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
  return buffer;
}

std::string Quoted(char32_t cp) {
  std::string s = "'";
  AppendUtf8(s, cp);
  return s + "' (" + CodePoint(cp) + ")";
}

bool IsControl(char32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0); }

// Source text quoted in a message, its control characters written as <U+000D>: a carriage
// return or an escape sequence passed through would garble the terminal's lines.
std::string Shown(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    out += b < 0x20 || b == 0x7F ? "<" + CodePoint(b) + ">" : std::string(1, c);
  }
  return out;
}

// What the viewer makes of the codes that plain text cannot carry as characters.
const char* PlainMeaning(std::uint8_t code) {
  switch (code) {
    case image::kTab: return "a tab";
    case image::kFormFeed: return "a form feed";
    case image::kLineEnd: return "the line end";
    default: return "a style code";
  }
}

bool OnlyAsRun(std::uint8_t code) { return image::IsStyleCode(code) || code == 9 || code == 12 || code == 13; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<unsigned> ParseNumber(std::string_view s) {
  s = Trim(s);
  if (s.empty() || s.size() > 6) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// PC colours by name, in attribute order.
constexpr std::array<std::string_view, 16> kColourNames = {
    "black",    "blue",      "green",      "cyan",      "red",      "magenta",      "brown",  "lightgrey",
    "darkgrey", "lightblue", "lightgreen", "lightcyan", "lightred", "lightmagenta", "yellow", "white"};

std::optional<std::uint8_t> ColourByName(std::string_view name) {
  std::string n;
  for (char c : Lower(Trim(name)))
    if (c != '-' && c != '_' && c != ' ') n += c;
  if (n == "lightgray" || n == "grey" || n == "gray") n = "lightgrey";
  if (n == "darkgray") n = "darkgrey";
  for (std::size_t i = 0; i < kColourNames.size(); ++i)
    if (kColourNames[i] == n) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

struct Sgr {
  int fg = 7, bg = 0;
  bool bold = false, blink = false, reverse = false;
  std::uint8_t Attr() const {
    int f = fg | (bold && fg < 8 ? 8 : 0);
    int b = bg | (blink && bg < 8 ? 8 : 0);
    if (reverse) std::swap(f, b);
    return static_cast<std::uint8_t>(b << 4 | f);
  }
};

// The colour escape parameters that colour art may use, by range; apply gets the
// parameter's offset in its range. 38 and 48 (a colour by number) take the parameters
// after them and are read by the parser itself.
struct SgrCode {
  int low, high;
  void (*apply)(Sgr&, int offset);
};

constexpr SgrCode kSgrCodes[] = {
    {0, 0, [](Sgr& s, int) { s = Sgr{}; }},
    {1, 1, [](Sgr& s, int) { s.bold = true; }},
    {22, 22, [](Sgr& s, int) { s.bold = false; }},
    {5, 6, [](Sgr& s, int) { s.blink = true; }},  // the viewer runs with blinking off: a bright background
    {25, 25, [](Sgr& s, int) { s.blink = false; }},
    {7, 7, [](Sgr& s, int) { s.reverse = true; }},
    {27, 27, [](Sgr& s, int) { s.reverse = false; }},
    {30, 37, [](Sgr& s, int n) { s.fg = pc_colours::kAnsiOfPc[n]; }},
    {39, 39, [](Sgr& s, int) { s.fg = 7; }},
    {40, 47, [](Sgr& s, int n) { s.bg = pc_colours::kAnsiOfPc[n]; }},
    {49, 49, [](Sgr& s, int) { s.bg = 0; }},
    {90, 97, [](Sgr& s, int n) { s.fg = pc_colours::kAnsiOfPc[n] + 8; }},
    {100, 107, [](Sgr& s, int n) { s.bg = pc_colours::kAnsiOfPc[n] + 8; }},
};

enum class Style : std::uint8_t { kNone, kBold, kItalic, kUnderline };

struct StyleTag {
  Style style;
  bool open;
  std::uint8_t code;
};

std::optional<StyleTag> StyleOf(std::string_view tag) {
  static constexpr std::pair<std::string_view, StyleTag> kTags[] = {
      {"b", {Style::kBold, true, image::kBoldOn}},           {"/b", {Style::kBold, false, image::kBoldOff}},
      {"i", {Style::kItalic, true, image::kItalicOn}},       {"/i", {Style::kItalic, false, image::kItalicOff}},
      {"u", {Style::kUnderline, true, image::kUnderlineOn}}, {"/u", {Style::kUnderline, false, image::kUnderlineOff}},
  };
  for (const auto& [name, style] : kTags)
    if (name == tag) return style;
  return std::nullopt;
}

const char* OpenTag(Style s) {
  switch (s) {
    case Style::kBold: return "{b}";
    case Style::kItalic: return "{i}";
    case Style::kUnderline: return "{u}";
    case Style::kNone: break;
  }
  return "";
}

class Parser {
 public:
  Parser(const ParseOptions& options, std::vector<Diagnostic>& errors) : options_(options), errors_(errors) {}

  Document Run(std::string_view source) {
    doc_.header.phraseCoding = true;
    if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
    if (std::optional<std::string> wide = Utf16Encoding(source)) {
      // Every line would be a fault of its own; one message says what is wrong.
      ErrorAt(0, "the source is " + *wide + ", not UTF-8: give --from-code=" + *wide +
                     ", or convert it with iconv -f " + *wide + " -t UTF-8");
      return std::move(doc_);
    }
    std::size_t start = 0;
    while (start < source.size()) {
      std::size_t end = source.find('\n', start);
      if (end == std::string_view::npos) end = source.size();
      std::string_view line = source.substr(start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      ++lineNo_;
      Line(line);
      start = end + 1;
    }
    Finish();
    return std::move(doc_);
  }

 private:
  struct PendingSection {
    int line = 0;
    bool titled = false;
    std::string title;
  };

  void Error(int column, std::string message) { errors_.push_back({lineNo_, column, std::move(message)}); }
  void ErrorAt(int line, std::string message) { errors_.push_back({line, 0, std::move(message)}); }

  void Line(std::string_view line) {
    if (IsDirectiveLine(line)) {
      Directive(line.substr(2));
      return;
    }
    int offset = 0;
    if (line.starts_with("@@@")) {
      line.remove_prefix(1);
      offset = 1;
    }
    SourceLine parsed = artLine_ ? ArtLine(line, offset) : TextLine(line, offset);
    parsed.sourceLine = lineNo_;
    if (backdropLine_) {
      doc_.backdrop.push_back(std::move(parsed));
      backdropLines_.push_back(lineNo_);
      return;
    }
    doc_.lines.push_back(std::move(parsed));
    if (pending_) StartSection();
  }

  void StartSection() {
    image::ImageSpec& h = doc_.header;
    h.sectionStarts.push_back(static_cast<std::uint16_t>(std::min<std::size_t>(doc_.lines.size(), 0xFFFF)));
    sectionLines_.push_back(pending_->line);
    if (pending_->titled) {
      titledLines_.push_back(pending_->line);
      if (firstUntitled_ != 0) {
        ErrorAt(pending_->line, "a titled section cannot follow the untitled one at line " +
                                    std::to_string(firstUntitled_) + ": the menu names the sections in order");
      }
      h.sectionTitles.push_back(pending_->title);
    } else if (firstUntitled_ == 0) {
      firstUntitled_ = pending_->line;
    }
    pending_.reset();
  }

  void Finish() {
    if (!seen_.contains("title")) DefaultTitle();
    if (pending_) ErrorAt(pending_->line, "@@section has no lines after it");
    if (artLine_) ErrorAt(artLine_, "@@art is not closed with @@end");
    if (backdropLine_) ErrorAt(backdropLine_, "@@backdrop is not closed with @@end");
    Count(titleLineLines_, image::kMaxTitleLines, "title lines");
    Count(titledLines_, image::kMaxSectionTitles, "section titles");
    Count(sectionLines_, image::kMaxSections, "sections");
    Count(infoLines_, image::kMaxInfoLines, "information lines");
    Count(backdropLines_, image::kMaxBackdropLines, "backdrop lines");
  }

  // The short title from the file name, when the source sets none: its first characters,
  // converted as the text is.
  void DefaultTitle() {
    std::string_view name = options_.defaultTitle;
    std::string& title = doc_.header.shortTitle;
    title.clear();
    std::size_t pos = 0, count = 0;
    while (pos < name.size() && count < image::kShortTitleMax) {
      char32_t cp;
      int codePoints;
      if (!DecodeComposed(name, pos, cp, codePoints)) {
        ErrorAt(0, "the file name, which gives the short title, is not valid UTF-8; set the title with @@title");
        return;
      }
      if (IsControl(cp)) continue;
      std::optional<std::string> form = FormOf(cp);
      if (!form) {
        ErrorAt(0, Quoted(cp) +
                       " in the file name, which gives the short title, has no code page 437 form; set the "
                       "title with @@title (or --replace substitutes one)");
        return;
      }
      for (char c : *form) {
        if (count < image::kShortTitleMax) title += c, ++count;
      }
    }
  }

  // A count over its limit, reported at the first line over it (lines lists where each
  // one was given).
  void Count(const std::vector<int>& lines, std::size_t most, const char* what) {
    if (lines.size() <= most) return;
    ErrorAt(lines[most], "too many " + std::string(what) + ": " + std::to_string(lines.size()) + ", the most is " +
                             std::to_string(most) + " (" + std::to_string(lines.size() - most) + " over)");
  }

  // A directive that stands alone: anything after its name is a mistake, not a comment.
  void NoValue(const std::string& name, std::string_view value, int column) {
    std::size_t at = value.find_first_not_of(" \t");
    if (at != std::string_view::npos) Error(column + static_cast<int>(at), "@@" + name + " takes no value");
  }

  // Repeated settings are an error rather than a silent override.
  bool Once(const std::string& name) {
    auto [it, fresh] = seen_.emplace(name, lineNo_);
    if (!fresh) Error(1, "@@" + name + " is given twice (first at line " + std::to_string(it->second) + ")");
    return fresh;
  }

  // What a directive handler is given: its name as written (lower case), the value
  // exactly as written after the one blank that ends the name, and the value's column.
  struct DirectiveCall {
    const std::string& name;
    std::string_view value;
    int valueColumn;
  };
  using DirectiveHandler = void (Parser::*)(const DirectiveCall&);
  struct DirectiveEntry {
    std::string_view name;
    // The setting that may be given only once, or empty for a directive that repeats (or
    // checks that itself, after its own value).
    std::string_view once;
    DirectiveHandler handle;
  };

  void Directive(std::string_view rest) {
    std::size_t nameEnd = rest.find_first_of(" \t");
    std::string name = Lower(rest.substr(0, nameEnd));
    // The value is everything after the one blank that ends the name, exactly as written.
    std::string_view value = nameEnd == std::string_view::npos ? std::string_view() : rest.substr(nameEnd + 1);
    int valueColumn = static_cast<int>(2 + name.size() + 2);

    if (artLine_ && name != "end") {
      Error(1, "only @@end can stand inside the @@art block opened at line " + std::to_string(artLine_));
      return;
    }
    if (backdropLine_ && name != "end" && name != "art" && name != "comment") {
      Error(1, "@@" + Shown(name) + " cannot stand inside the @@backdrop block opened at line " +
                   std::to_string(backdropLine_));
      return;
    }
    const DirectiveEntry* entry = std::find_if(std::begin(kDirectives), std::end(kDirectives),
                                               [&](const DirectiveEntry& e) { return e.name == name; });
    if (entry == std::end(kDirectives)) {
      std::string shown = Shown(name);
      Error(1, "unknown directive @@" + shown + " (write @@@" + shown + " for a text line that starts with @@" + shown +
                   ")");
      return;
    }
    if (!entry->once.empty() && !Once(std::string(entry->once))) return;
    (this->*entry->handle)(DirectiveCall{name, value, valueColumn});
  }

  void CommentDirective(const DirectiveCall&) {}

  void TitleDirective(const DirectiveCall& d) {
    String(d.value, d.valueColumn, image::kShortTitleMax, "the short title", doc_.header.shortTitle);
  }

  void TitleLineDirective(const DirectiveCall& d) {
    titleLineLines_.push_back(lineNo_);
    doc_.header.titleLines.emplace_back();
    String(d.value, d.valueColumn, image::kTitleLineMax, "a title line", doc_.header.titleLines.back());
  }

  void InfoDirective(const DirectiveCall& d) {
    infoLines_.push_back(lineNo_);
    doc_.header.infoLines.emplace_back();
    String(d.value, d.valueColumn, image::kInfoLineMax, "an information line", doc_.header.infoLines.back());
  }

  void SectionDirective(const DirectiveCall& d) {
    if (pending_)
      ErrorAt(pending_->line, "this section has no lines: @@section follows at line " + std::to_string(lineNo_));
    PendingSection s;
    s.line = lineNo_;
    if (!Trim(d.value).empty()) {
      s.titled = true;
      String(d.value, d.valueColumn, image::kSectionTitleMax, "a section title", s.title);
    }
    pending_ = s;
  }

  void SchemeDirective(const DirectiveCall& d) {
    Number(d.value, 0, image::kLastScheme, "@@scheme", doc_.header.schemeNumber);
  }
  void MenuStyleDirective(const DirectiveCall& d) { Number(d.value, 0, 50, "@@menu-style", doc_.header.menuStyle); }
  void IndentDirective(const DirectiveCall& d) { Number(d.value, 0, 79, "@@indent", doc_.header.indent); }

  void CustomSchemeDirective(const DirectiveCall& d) {
    image::ImageSpec& h = doc_.header;
    Attributes(d.value, "@@custom-scheme",
               {{"bar", &h.customBarAttr},
                {"normal", &h.customNormalAttr},
                {"bold", &h.customBoldAttr},
                {"italic", &h.customItalicAttr},
                {"underline", &h.customUnderlineAttr}});
  }

  void MenuColoursDirective(const DirectiveCall& d) {
    image::ImageSpec& h = doc_.header;
    Attributes(d.value, "@@" + d.name, {{"screen", &h.menuScreenAttr}, {"select", &h.menuSelectAttr}});
  }

  void OutputDirective(const DirectiveCall& d) {
    static constexpr std::pair<std::string_view, std::uint8_t> kPermissions[] = {{"none", 0}, {"print", 1}, {"all", 2}};
    std::string v = Lower(Trim(d.value));
    for (const auto& [word, permission] : kPermissions) {
      if (word == v) {
        doc_.header.outputPermission = permission;
        return;
      }
    }
    Error(d.valueColumn, "@@output must be none, print or all");
  }

  void PageBreakDirective(const DirectiveCall& d) {
    if (Lower(Trim(d.value)) == "auto") return;
    std::optional<unsigned> n = ParseNumber(d.value);
    if (!n || *n > 255 || (*n != 0 && !IsPageBreakCandidate(static_cast<std::uint8_t>(*n)))) {
      Error(d.valueColumn,
            "@@page-break must be auto, 0 (none) or a free code such as 28; codes with a meaning of "
            "their own in the text (1, 3-6, 9, 12, 13, 16, 17, 27, 32, '<', '>', 127-254) cannot be used");
      return;
    }
    doc_.pageBreakAuto = false;
    doc_.header.pageBreakChar = static_cast<std::uint8_t>(*n);
  }

  void PhrasesDirective(const DirectiveCall& d) {
    std::string v = Lower(Trim(d.value));
    if (v == "on" || v == "off") {
      doc_.header.phraseCoding = v == "on";
    } else {
      Error(d.valueColumn, "@@phrases must be on or off");
    }
  }

  void ArtDirective(const DirectiveCall& d) {
    NoValue(d.name, d.value, d.valueColumn);
    artLine_ = lineNo_;
    art_ = Sgr{};
  }

  // The value is checked before the repeat, so this one keeps its own Once.
  void BackdropDirective(const DirectiveCall& d) {
    NoValue(d.name, d.value, d.valueColumn);
    if (Once(d.name)) {
      backdropLine_ = lineNo_;
      doc_.header.backdropFlag = true;
    }
  }

  void EndDirective(const DirectiveCall& d) {
    NoValue(d.name, d.value, d.valueColumn);
    if (artLine_) {
      artLine_ = 0;
    } else if (backdropLine_) {
      backdropLine_ = 0;
    } else {
      Error(1, "@@end closes no @@art or @@backdrop block");
    }
  }

  // Every directive. @@comment is here so that it is known; it does nothing.
  static constexpr DirectiveEntry kDirectives[] = {
      {"comment", "", &Parser::CommentDirective},
      {"title", "title", &Parser::TitleDirective},
      {"title-line", "", &Parser::TitleLineDirective},
      {"info", "", &Parser::InfoDirective},
      {"section", "", &Parser::SectionDirective},
      {"scheme", "scheme", &Parser::SchemeDirective},
      {"menu-style", "menu-style", &Parser::MenuStyleDirective},
      {"indent", "indent", &Parser::IndentDirective},
      {"custom-scheme", "custom-scheme", &Parser::CustomSchemeDirective},
      {"menu-colours", "menu-colours", &Parser::MenuColoursDirective},
      {"menu-colors", "menu-colours", &Parser::MenuColoursDirective},
      {"output", "output", &Parser::OutputDirective},
      {"page-break", "page-break", &Parser::PageBreakDirective},
      {"phrases", "phrases", &Parser::PhrasesDirective},
      {"art", "", &Parser::ArtDirective},
      {"backdrop", "", &Parser::BackdropDirective},
      {"end", "", &Parser::EndDirective},
  };

  void Number(std::string_view value, unsigned low, unsigned high, const char* what, std::uint8_t& out) {
    std::optional<unsigned> n = ParseNumber(value);
    if (!n || *n < low || *n > high) {
      Error(0, std::string(what) + " must be a number from " + std::to_string(low) + " to " + std::to_string(high));
      return;
    }
    out = static_cast<std::uint8_t>(*n);
  }

  void Attributes(std::string_view value, const std::string& what,
                  std::initializer_list<std::pair<std::string_view, std::uint8_t*>> fields) {
    std::string names;
    for (const auto& [key, field] : fields) names += (names.empty() ? "" : ", ") + std::string(key);
    std::vector<std::string> given;
    std::size_t pos = 0;
    while (true) {
      while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
      if (pos >= value.size()) break;
      std::size_t end = value.find_first_of(" \t", pos);
      if (end == std::string_view::npos) end = value.size();
      std::string_view item = value.substr(pos, end - pos);
      pos = end;
      std::size_t eq = item.find('=');
      std::string key = Lower(item.substr(0, eq));
      auto field = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; });
      if (eq == std::string_view::npos || field == fields.end()) {
        Error(0, what + " takes NAME=ATTRIBUTE pairs, the names being " + names);
        continue;
      }
      if (std::find(given.begin(), given.end(), key) != given.end()) {
        Error(0, what + ": " + key + " is given twice");
        continue;
      }
      given.push_back(key);
      std::optional<std::uint8_t> attr = ParseAttribute(item.substr(eq + 1));
      if (!attr) {
        Error(0, what + ": '" + Shown(item.substr(eq + 1)) +
                     "' is no attribute (write 0x1F, 31 or a colour pair such as white/blue)");
        continue;
      }
      *field->second = *attr;
    }
  }

  // The code page 437 form of cp: its look-alike (unless strict), its own code or the
  // replacement; nullopt when it has none.
  std::optional<std::string> FormOf(char32_t cp) {
    std::optional<std::string_view> like = LookAlike(cp);
    if (like && !options_.strict) {
      ++doc_.mappedCharacters;
      return std::string(*like);
    }
    if (std::optional<std::uint8_t> code = cp437::FromUnicode(cp)) return std::string(1, static_cast<char>(*code));
    if (options_.replacement) return std::string(1, static_cast<char>(*options_.replacement));
    return std::nullopt;
  }

  // Appends the code page 437 form of cp to out: its own code, its look-alike, or the
  // replacement. False after an error.
  bool Map(char32_t cp, int column, std::string& out) {
    if (std::optional<std::string> form = FormOf(cp)) {
      out += *form;
      return true;
    }
    std::optional<std::string_view> like = LookAlike(cp);
    std::string hint = like ? "without --strict it is written as \"" + std::string(*like) + "\"; " : "";
    Error(column, Quoted(cp) + " has no code page 437 form (" + hint + "--replace substitutes one)");
    return false;
  }

  // The first invalid UTF-8 says what to do about a source in another encoding.
  void InvalidUtf8(int column) {
    if (invalidUtf8Seen_) {
      Error(column, "invalid UTF-8");
      return;
    }
    invalidUtf8Seen_ = true;
    Error(column,
          "invalid UTF-8 (for a source in another encoding give --from-code, such as --from-code=LATIN1, "
          "or convert it with iconv -f LATIN1 -t UTF-8)");
  }

  // A header string: code page 437, no tags, no control characters.
  void String(std::string_view value, int column, std::size_t most, const char* what, std::string& out) {
    out.clear();
    std::size_t pos = 0, count = 0;
    int skipped = 0;  // combining marks composed with the character before them
    while (pos < value.size()) {
      char32_t cp;
      int codePoints;
      int c = column + static_cast<int>(count) + skipped;
      ++count;
      if (!DecodeComposed(value, pos, cp, codePoints)) {
        InvalidUtf8(c);
        return;
      }
      skipped += codePoints - 1;
      if (IsControl(cp)) {
        Error(c, "control character " + CodePoint(cp) + " in " + what);
        continue;
      }
      Map(cp, c, out);
    }
    if (count > most) {
      Error(0, std::string(what) + " is " + std::to_string(count) + " characters long; the most is " +
                   std::to_string(most) + " (" + std::to_string(count - most) + " over)");
    }
  }

  struct Piece {
    enum Kind : std::uint8_t { kChar, kTab, kCode } kind;
    std::uint8_t byte;
    int column;
  };

  // The style code that opens or closes a style.
  static std::uint8_t CodeOf(Style style, bool on) {
    switch (style) {
      case Style::kBold: return on ? image::kBoldOn : image::kBoldOff;
      case Style::kItalic: return on ? image::kItalicOn : image::kItalicOff;
      case Style::kUnderline: return on ? image::kUnderlineOn : image::kUnderlineOff;
      case Style::kNone: break;
    }
    return 0;
  }

  // A character struck over with backspaces, as a terminal's formatter writes bold
  // ("x BS x") and underline ("_ BS x"): consumes the backspaces and the characters after
  // them, leaves in cp the character that shows, and gives its style. A backspace with
  // nothing after it is left to be reported.
  static Style Overstruck(std::string_view line, std::size_t& pos, char32_t& cp, int& column) {
    Style style = Style::kNone;
    while (pos + 1 < line.size() && line[pos] == '\b') {
      std::size_t at = pos + 1;
      char32_t next;
      int codePoints;
      if (!DecodeComposed(line, at, next, codePoints) || IsControl(next)) break;
      pos = at;
      column += 1 + codePoints;
      if (next == cp) {
        if (style == Style::kNone) style = Style::kBold;
      } else if (cp == '_') {
        if (style == Style::kNone) style = Style::kUnderline;
        cp = next;
      } else if (next == '_') {
        if (style == Style::kNone) style = Style::kUnderline;
      } else {
        cp = next;  // another character over it: the last one is what a terminal shows
      }
    }
    return style;
  }

  // A text line read into pieces, and what the reading keeps track of along the line.
  struct TextLex {
    std::vector<Piece> pieces;
    bool literal = false;       // a {-} opened the line
    Style open = Style::kNone;  // the tag span that is open, and its column
    int openColumn = 0;
    // Overstruck text, as a manual page formatted for a terminal has it: the style of
    // the characters since the last change.
    Style struckOpen = Style::kNone;

    // The codes that close the overstruck style and open the next one.
    void Strike(Style style, int column) {
      if (style == struckOpen) return;
      if (struckOpen != Style::kNone) pieces.push_back({Piece::kCode, CodeOf(struckOpen, false), column});
      if (style != Style::kNone) pieces.push_back({Piece::kCode, CodeOf(style, true), column});
      struckOpen = style;
    }
  };

  SourceLine TextLine(std::string_view line, int offset) {
    SourceLine out;
    TextLex lex;
    if (!LexText(line, offset, lex)) return out;
    const std::vector<Piece>& pieces = lex.pieces;
    std::size_t markerPieces = MarkerPieces(pieces);
    bool launch = markerPieces > 0 && pieces[0].kind == Piece::kChar && pieces[0].byte == '[';
    out.literal = lex.literal && markerPieces > 0;
    if (out.literal) markerPieces = 0, launch = false;
    ExpandTabs(pieces, markerPieces, out);
    if (launch) CheckLaunch(pieces, markerPieces, out.text);
    CheckOnlyAsRun(pieces, out);
    return out;
  }

  // Reads a text line into lex.pieces: its characters in code page 437, its tabs, and
  // the codes of its tags and of overstruck text. False after invalid UTF-8, which ends
  // the line.
  bool LexText(std::string_view line, int offset, TextLex& lex) {
    std::size_t pos = 0;
    int column = offset;
    while (pos < line.size()) {
      std::size_t start = pos;
      char32_t cp;
      int codePoints;
      int c = ++column;
      if (!DecodeComposed(line, pos, cp, codePoints)) {
        InvalidUtf8(c);
        return false;
      }
      column += codePoints - 1;
      const std::size_t decoded = pos;
      Style struck = Overstruck(line, pos, cp, column);
      // A brace struck over another character is the character that shows, never the
      // start of a tag (the tag would have to start where the struck one does).
      const bool overstruck = pos != decoded;
      if (lex.open != Style::kNone) struck = Style::kNone;  // a tag's span is what shows
      lex.Strike(cp == '{' && !overstruck ? Style::kNone : struck, c);
      if (cp == '{' && !overstruck) {
        Braces(line, start, c, pos, column, lex);
      } else {
        Character(cp, c, lex);
      }
    }
    lex.Strike(Style::kNone, column);
    if (lex.open != Style::kNone) {
      Error(lex.openColumn, std::string("the ") + OpenTag(lex.open) + " span is not closed on its line; write {" +
                                OpenTag(lex.open) + " for the text " + OpenTag(lex.open));
    }
    return true;
  }

  // A run of braces at start (column c): a tag, or text when it is none or a doubled
  // brace keeps it as text. pos and column move past what it takes.
  void Braces(std::string_view line, std::size_t start, int c, std::size_t& pos, int& column, TextLex& lex) {
    std::size_t braces = line.find_first_not_of('{', start);
    if (braces == std::string_view::npos) braces = line.size();
    std::size_t k = braces - start;
    std::string_view after = line.substr(braces);
    std::string_view tag = TagAfterBrace(after);
    if (tag.empty() || k > 1) {
      // Not a tag, or a tag kept as text by a doubled brace: "{{b}" is the text "{b}".
      std::size_t literalBraces = tag.empty() ? k : k - 1;
      for (std::size_t i = 0; i < literalBraces; ++i) lex.pieces.push_back({Piece::kChar, '{', c});
      std::size_t taken = k;
      if (!tag.empty()) {
        for (char ch : tag) lex.pieces.push_back({Piece::kChar, static_cast<std::uint8_t>(ch), c});
        lex.pieces.push_back({Piece::kChar, '}', c});
        taken += tag.size() + 1;
      }
      pos = start + taken;
      column += static_cast<int>(taken) - 1;
      return;
    }
    pos = braces + tag.size() + 1;
    column += static_cast<int>(pos - start) - 1;
    if (tag == "ff") {
      lex.pieces.push_back({Piece::kCode, image::kFormFeed, c});
    } else if (tag == "page") {
      lex.pieces.push_back({Piece::kCode, kPageBreakMark, c});
    } else if (tag == "-") {
      if (lex.pieces.empty()) lex.literal = true;
    } else {
      StyleTagAt(tag, c, lex);
    }
  }

  // A style tag: it opens a span, or closes the one that is open.
  void StyleTagAt(std::string_view tag, int c, TextLex& lex) {
    StyleTag s = *StyleOf(tag);
    if (s.open && lex.open != Style::kNone) {
      Error(c, "{" + std::string(tag) + "} cannot open inside the " + OpenTag(lex.open) + " span opened at column " +
                   std::to_string(lex.openColumn) + ": the viewer shows one style at a time; write {{" +
                   std::string(tag) + "} for the text {" + std::string(tag) + "}");
    } else if (s.open) {
      lex.open = s.style;
      lex.openColumn = c;
      lex.pieces.push_back({Piece::kCode, s.code, c});
    } else if (lex.open == s.style) {
      lex.open = Style::kNone;
      lex.pieces.push_back({Piece::kCode, s.code, c});
    } else if (lex.open == Style::kNone) {
      Error(c, "{" + std::string(tag) + "} closes no open span; write {{" + std::string(tag) + "} for the text {" +
                   std::string(tag) + "}");
    } else {
      Error(c, "{" + std::string(tag) + "} cannot close the " + OpenTag(lex.open) + " span opened at column " +
                   std::to_string(lex.openColumn));
    }
  }

  // Any other character of a text line.
  void Character(char32_t cp, int c, TextLex& lex) {
    if (cp == '\t') {
      lex.pieces.push_back({Piece::kTab, ' ', c});
    } else if (cp == '\f') {
      lex.pieces.push_back({Piece::kCode, image::kFormFeed, c});
    } else if (cp == 0x1B) {
      Error(c,
            "an escape character (U+001B) in text: colour escapes (ESC [ ... m) can stand only in colour art, "
            "between @@art and @@end");
    } else if (IsControl(cp)) {
      Error(c, "control character " + CodePoint(cp));
    } else {
      std::string mapped;
      Map(cp, c, mapped);
      for (char m : mapped) lex.pieces.push_back({Piece::kChar, static_cast<std::uint8_t>(m), c});
    }
  }

  // The pieces that open the line with a marker, 0 for none. Markers are read from the
  // stored bytes, so only characters make one.
  static std::size_t MarkerPieces(const std::vector<Piece>& pieces) {
    return image::MarkerLengthOf([&pieces](std::size_t i) -> std::uint8_t {
      if (i >= pieces.size()) return image::kLineEnd;
      return pieces[i].kind == Piece::kChar ? pieces[i].byte : 0;  // a tag or a tab is no marker character
    });
  }

  // The line's text from its pieces, and the length of its marker. Tabs go to the next
  // stop of eight columns, counted from the first visible column.
  static void ExpandTabs(const std::vector<Piece>& pieces, std::size_t markerPieces, SourceLine& out) {
    int visible = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i == markerPieces && markerPieces > 0) {
        out.markerLength = out.text.size();
        visible = 0;
      }
      const Piece& p = pieces[i];
      if (p.kind == Piece::kTab) {
        int n = kTabStop - visible % kTabStop;
        out.text.append(static_cast<std::size_t>(n), ' ');
        visible += n;
      } else {
        out.text += static_cast<char>(p.byte);
        if (p.kind == Piece::kChar || p.byte == image::kFormFeed) ++visible;
      }
    }
    if (markerPieces == pieces.size() && markerPieces > 0) out.markerLength = out.text.size();
  }

  // A character that plain text reads as something else makes the line a run line,
  // which cannot carry styles, form feeds, page breaks or a marker.
  void CheckOnlyAsRun(const std::vector<Piece>& pieces, SourceLine& out) {
    auto glyph = std::find_if(pieces.begin(), pieces.end(),
                              [](const Piece& p) { return p.kind == Piece::kChar && OnlyAsRun(p.byte); });
    if (glyph == pieces.end()) return;
    bool codes = std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.kind == Piece::kCode; });
    if (codes || out.markerLength > 0) {
      Error(glyph->column, Quoted(cp437::ToUnicode(glyph->byte)) + " is code " + std::to_string(glyph->byte) +
                               ", which the viewer reads in text as " + PlainMeaning(glyph->byte) +
                               "; it can stand only in a line without styles, form feeds, page breaks or a marker, "
                               "or in colour art");
    } else {
      out.onlyAsRun = true;
    }
  }

  // A launch line's marker: the first markerPieces of the line, text its stored bytes.
  void CheckLaunch(const std::vector<Piece>& pieces, std::size_t markerPieces, const std::string& text) {
    // The launcher reads the program from the stored text, codes and all.
    auto end = pieces.begin() + static_cast<std::ptrdiff_t>(markerPieces);
    auto code = std::find_if(pieces.begin(), end, [](const Piece& p) { return p.kind == Piece::kCode; });
    if (code != end) {
      Error(code->column,
            "a tag cannot stand inside the \"[X ... ]\" of a launch line: the launcher would take "
            "it for part of the command");
    }
    // The viewer hides a launch line up to its first "]" and the launcher takes the
    // program from after the first ":", so both must be there, in that order.
    const int column = pieces.front().column;
    const std::string hint = "; write {-}[X for text that starts with [X";
    std::size_t close = text.find(']');
    if (close == std::string::npos) {
      Error(column, "a launch line needs \"[X ... :PROGRAM ...]\" with a closing \"]\"" + hint);
      return;
    }
    std::size_t colon = text.find(':', 2);
    if (colon == std::string::npos || colon > close) {
      Error(column, "a launch line needs a \":\" and the program before its \"]\"" + hint);
    } else if (colon + 1 >= close || text[colon + 1] == ' ') {
      Error(column, "a launch line needs the program name right after its \":\"" + hint);
    }
  }

  SourceLine ArtLine(std::string_view line, int offset) {
    SourceLine out;
    out.kind = SourceLine::Kind::kArt;
    std::size_t pos = 0;
    int column = offset;
    while (pos < line.size()) {
      char32_t cp;
      int codePoints;
      int c = ++column;
      std::size_t start = pos;
      if (!DecodeComposed(line, pos, cp, codePoints)) {
        InvalidUtf8(c);
        return out;
      }
      column += codePoints - 1;
      if (cp == 0x1B) {
        bool ok = pos < line.size() && line[pos] == '[';
        std::size_t end = pos + 1;
        while (ok && end < line.size() && ((line[end] >= '0' && line[end] <= '9') || line[end] == ';')) ++end;
        if (!ok || end >= line.size() || (line[end] != 'm' && line[end] != 'K')) {
          Error(c, "only colour escapes (ESC [ ... m) and erasures to the line end (ESC [ K) can stand in colour art");
          return out;
        }
        // Coloured output of grep and ls erases to the line end after each colour
        // change; the art's lines have no end to erase to, so the code is dropped.
        if (line[end] == 'm') Colour(line.substr(pos + 1, end - pos - 1), c);
        pos = end + 1;
        column += static_cast<int>(pos - start) - 1;
        continue;
      }
      if (cp == '\t') {
        std::size_t n = kTabStop - out.cells.size() % kTabStop;
        out.cells.insert(out.cells.end(), n, Cell{art_.Attr(), ' '});
      } else if (IsControl(cp)) {
        Error(c, "control character " + CodePoint(cp));
      } else {
        std::string mapped;
        Map(cp, c, mapped);
        for (char m : mapped) out.cells.push_back(Cell{art_.Attr(), static_cast<std::uint8_t>(m)});
      }
    }
    return out;
  }

  void Colour(std::string_view params, int column) {
    // The items are digits only (the caller saw to that); a number too long for any
    // parameter saturates and is reported as written.
    std::vector<std::string_view> items;
    std::vector<int> values;
    std::size_t start = 0;
    while (true) {
      std::size_t end = params.find(';', start);
      std::string_view item =
          params.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      int value = 0;
      for (char d : item) value = std::min(value * 10 + (d - '0'), 99999);
      items.push_back(item);
      values.push_back(value);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      int v = values[i];
      if (v == 38 || v == 48) {
        if (i + 2 < values.size() && values[i + 1] == 5 && values[i + 2] < 16) {
          int n = values[i + 2];
          int pc = n < 8 ? pc_colours::kAnsiOfPc[n] : pc_colours::kAnsiOfPc[n - 8] + 8;
          (v == 38 ? art_.fg : art_.bg) = pc;
          i += 2;
          continue;
        }
        Error(column, "colour escape " + std::to_string(v) +
                          " has no PC colour here: only the 16 colours 0 to 15 of ESC[" + std::to_string(v) +
                          ";5;Nm exist in text mode");
        return;
      }
      const SgrCode* code = std::find_if(std::begin(kSgrCodes), std::end(kSgrCodes),
                                         [v](const SgrCode& c) { return v >= c.low && v <= c.high; });
      if (code == std::end(kSgrCodes)) {
        Error(column, "colour escape parameter " + std::string(items[i]) + " has no PC text attribute");
        return;
      }
      code->apply(art_, v - code->low);
    }
  }

  const ParseOptions& options_;
  std::vector<Diagnostic>& errors_;
  Document doc_;
  int lineNo_ = 0;
  int artLine_ = 0;       // line of the open @@art, 0 when none
  int backdropLine_ = 0;  // line of the open @@backdrop, 0 when none
  Sgr art_;
  std::optional<PendingSection> pending_;
  int firstUntitled_ = 0;
  bool invalidUtf8Seen_ = false;
  std::map<std::string, int> seen_;
  // Where each title line, information line, section title, section and backdrop line
  // was given, for the counts.
  std::vector<int> titleLineLines_, infoLines_, titledLines_, sectionLines_, backdropLines_;
};

}  // namespace

std::optional<std::string> Utf16Encoding(std::string_view source) {
  if (source.starts_with("\xFF\xFE") || source.starts_with("\xFE\xFF")) return "UTF-16";
  std::string_view sample = source.substr(0, 4096);
  std::size_t even = 0, odd = 0;
  for (std::size_t i = 0; i < sample.size(); ++i)
    if (sample[i] == '\0') ++(i % 2 == 0 ? even : odd);
  if (sample.size() < 2 || 4 * (even + odd) < sample.size()) return std::nullopt;
  return odd >= even ? "UTF-16LE" : "UTF-16BE";
}

bool IsPageBreakCandidate(std::uint8_t code) {
  if (code == 0 || code == 1 || code == 9 || code == 12 || code == 13 || code == 27 || image::IsStyleCode(code))
    return false;
  if (code == ' ' || code == '<' || code == '>') return false;  // file output writes blanks and brackets
  return code < image::kFirstPhraseCode || code > image::kLastPhraseCode;
}

std::optional<std::uint8_t> ParseAttribute(std::string_view text) {
  text = Trim(text);
  if (text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"))) {
    unsigned value = 0;
    if (text.size() > 4) return std::nullopt;
    for (char c : text.substr(2)) {
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(d);
    }
    return static_cast<std::uint8_t>(value);
  }
  if (std::optional<unsigned> n = ParseNumber(text)) {
    if (*n > 255) return std::nullopt;
    return static_cast<std::uint8_t>(*n);
  }
  std::size_t slash = text.find('/');
  std::optional<std::uint8_t> fg = ColourByName(text.substr(0, slash));
  std::optional<std::uint8_t> bg =
      slash == std::string_view::npos ? std::optional<std::uint8_t>(0) : ColourByName(text.substr(slash + 1));
  if (!fg || !bg) return std::nullopt;
  return static_cast<std::uint8_t>(*bg << 4 | *fg);
}

Document ParseSource(std::string_view source, const ParseOptions& options, std::vector<Diagnostic>& errors) {
  return Parser(options, errors).Run(source);
}

}  // namespace lectern::bind
