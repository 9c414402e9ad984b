/*
 * Fills the paragraphs of a plain source to a given width while recording the source line and
 * column that the text came from. ReflowPlain splits the source into lines and sorts them: those
 * that Fillable accepts are joined by AddLine into one pending paragraph, and a line that must
 * stay as written first flushes that paragraph, so the output keeps the source's order. Fillable
 * has to pass a line before AddLine sees it, because AddLine checks neither the decoding nor the
 * pairing of tags.
 */
#include "bind/reflow.h"

#include <optional>
#include <vector>

#include "text/utf8.h"

namespace lectern::bind {
namespace {

struct StyleTagName {
  std::string_view name;
  TextStyle style;
  bool open;
};

constexpr StyleTagName kStyleTags[] = {
    {"b", TextStyle::kBold, true},     {"/b", TextStyle::kBold, false},    {"i", TextStyle::kItalic, true},
    {"/i", TextStyle::kItalic, false}, {"u", TextStyle::kUnderline, true}, {"/u", TextStyle::kUnderline, false},
};

const StyleTagName* StyleTag(std::string_view tag) {
  for (const StyleTagName& t : kStyleTags)
    if (t.name == tag) return &t;
  return nullptr;
}

// A line that is text to fill: not indented, no marker, no box characters or control
// characters, spans that open and close in order.
bool Fillable(std::string_view line) {
  // A blank line fails here too, which is what ends a paragraph.
  if (line.empty() || line.front() == ' ' || line.front() == '\t') return false;
  if (line.starts_with("-C-") || line.starts_with("[X") || line.starts_with("{-}") || line.starts_with("@@"))
    return false;
  TextStyle open = TextStyle::kNone;
  for (std::size_t pos = 0; pos < line.size();) {
    std::size_t start = pos;
    char32_t cp;
    if (!DecodeUtf8(line, pos, cp)) return false;
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
      if (cp != '\t') return false;
    }
    if (cp >= 0x2500 && cp <= 0x259F) return false;  // box drawing and block elements
    if (cp != '{') continue;
    std::size_t braces = std::min(line.find_first_not_of('{', start), line.size());
    std::string_view tag = TagAfterBrace(line.substr(braces));
    // The tag comes without its closing brace, hence the one more: for "{b}" pos moves from 0 to
    // 3.
    pos = braces + (tag.empty() ? 0 : tag.size() + 1);
    // Two or more braces keep a tag as text, so "{{b}" opens no span.
    if (braces - start != 1) continue;
    if (tag == "ff" || tag == "-") return false;  // a form feed or a kept marker: as written
    const StyleTagName* s = StyleTag(tag);
    if (!s) continue;
    // Refuses an opening tag inside an open span and a closing tag with none open; the next test
    // refuses a closing tag of another style.
    if (s->open == (open != TextStyle::kNone)) return false;
    if (!s->open && s->style != open) return false;
    open = s->open ? s->style : TextStyle::kNone;
  }
  return open == TextStyle::kNone;
}

// Adds a fillable line's words to text, its tags read as the parser reads them.
void AddLine(InlineText& text, std::string_view line, int lineNo) {
  TextStyle style = TextStyle::kNone;
  std::size_t segment = 0;
  Origin origin{lineNo, 1};
  int column = 1;
  for (std::size_t pos = 0; pos < line.size();) {
    std::size_t start = pos;
    char32_t cp;
    DecodeUtf8(line, pos, cp);
    if (cp != '{') {
      ++column;
      continue;
    }
    std::size_t braces = std::min(line.find_first_not_of('{', start), line.size());
    std::string_view tag = TagAfterBrace(line.substr(braces));
    const StyleTagName* s = braces - start == 1 ? StyleTag(tag) : nullptr;
    std::size_t end = braces + (tag.empty() ? 0 : tag.size() + 1);
    if (!s) {
      // Braces that are text stay in the current segment, still doubled if they were.
      column += static_cast<int>(end - start);
      pos = end;
      continue;
    }
    text.Add(line.substr(segment, start - segment), style, origin, InlineText::Reading::kProse);
    // Style tags are ASCII, so their bytes count as columns: in "a{b}c" the bold segment starts at
    // column 5.
    column += static_cast<int>(end - start);
    pos = segment = end;
    origin = {lineNo, column};
    style = s->open ? s->style : TextStyle::kNone;
  }
  text.Add(line.substr(segment), style, origin, InlineText::Reading::kProse);
}

}  // namespace

MappedSource ReflowPlain(std::string_view source, int width, bool strict) {
  MappedSource out;
  std::vector<std::string_view> lines;
  // A newline at the very end adds no empty line: "a\n" gives one line.
  for (std::size_t start = 0; start < source.size();) {
    std::size_t end = std::min(source.find('\n', start), source.size());
    std::string_view line = source.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  bool block = false;  // inside @@art or @@backdrop, up to @@end
  InlineText paragraph(strict);
  auto flush = [&] {
    if (paragraph.Empty()) return;
    for (const LaidLine& l : FillLines(paragraph, width)) {
      LineWriter w(strict);
      w.Words(paragraph, l);
      out.lines.push_back(w.Finish());
    }
    paragraph.Clear();
  };
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string_view line = lines[k];
    int lineNo = static_cast<int>(k) + 1;
    // Fillable would take the mark for an ordinary character, so a first line that carries it is
    // kept whole.
    bool byteOrderMark = k == 0 && line.starts_with("\xEF\xBB\xBF");
    if (IsDirectiveLine(line)) {
      std::string name;
      // Eight characters suffice for the longest name compared, "backdrop".
      for (char c : line.substr(2, 8)) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (name.starts_with("art") || name.starts_with("backdrop")) block = true;
      if (name.starts_with("end")) block = false;
    }
    if (!block && !byteOrderMark && !IsDirectiveLine(line) && Fillable(line)) {
      // The line break inside a paragraph becomes a space; without it the last and first words
      // would run together.
      if (!paragraph.Empty()) paragraph.AddSpace({lineNo, 0});
      AddLine(paragraph, line, lineNo);
      continue;
    }
    flush();
    MappedLine kept;
    kept.Append(line, {lineNo, 1}, true);
    out.lines.push_back(std::move(kept));
  }
  // A paragraph that ends the source has no kept line after it to flush it.
  flush();
  return out;
}

}  // namespace lectern::bind
