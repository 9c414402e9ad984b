// The dump. Every text it writes goes through the same escapes the parser reads: a
// doubled brace before a tag, a third "@" before a line that looks like a directive,
// {-} before a line that looks like a marker.
#include "bind/dump.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "bind/runs.h"
#include "bind/source.h"
#include "store/image.h"
#include "store/line_decoder.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace lectern::bind {
namespace {

void AppendGlyphs(std::string& out, std::string_view cp437) {
  for (char c : cp437) AppendUtf8(out, cp437::ToUnicode(static_cast<std::uint8_t>(c)));
}

std::string Hex(std::uint8_t v) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", v);
  return buffer;
}

bool LooksLikeMarker(std::string_view text) { return image::MarkerLength(text) > 0; }

// The parser drops one "@" from a line that opens with "@@@".
bool LooksLikeDirective(std::string_view text) { return text.starts_with("@@@") || IsDirectiveLine(text); }

// The number of "{" that a brace run of length k followed by rest needs in the source.
std::size_t BracesFor(std::size_t k, std::string_view rest) { return TagAfterBrace(rest).empty() ? k : k + 1; }

const char* CloseTag(std::uint8_t on) {
  switch (on) {
    case image::kBoldOn: return "{/b}";
    case image::kItalicOn: return "{/i}";
    default: return "{/u}";
  }
}

const char* OpenTag(std::uint8_t on) {
  switch (on) {
    case image::kBoldOn: return "{b}";
    case image::kItalicOn: return "{i}";
    default: return "{u}";
  }
}

// A text line of the source. text is what the decoder gives (styles kept) for a plain
// line, or the characters of a character-run line (runLine).
std::string TextLine(std::string_view text, bool runLine, std::uint8_t pageBreak) {
  std::string out;
  if (!runLine && !text.empty() && static_cast<std::uint8_t>(text[0]) == image::kBoldOff) {
    text.remove_prefix(1);  // the binder's guard; the parser puts it back where needed
    if (LooksLikeMarker(text)) out += "{-}";
  } else if (runLine && LooksLikeMarker(text)) {
    out += "{-}";
  }
  if (out.empty() && LooksLikeDirective(text)) out += '@';

  std::uint8_t open = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<std::uint8_t>(text[i]);
    if (b == '{') {
      std::size_t end = text.find_first_not_of('{', i);
      if (end == std::string_view::npos) end = text.size();
      out.append(BracesFor(end - i, text.substr(end)), '{');
      i = end - 1;
      continue;
    }
    if (!runLine) {
      if (b == image::kBoldOn || b == image::kItalicOn || b == image::kUnderlineOn) {
        if (open) out += CloseTag(open);
        out += OpenTag(b);
        open = b;
        continue;
      }
      if (b == image::kBoldOff || b == image::kItalicOff || b == image::kUnderlineOff) {
        if (open) out += CloseTag(open);
        open = 0;
        continue;
      }
      if (b == image::kFormFeed) {
        out += "{ff}";
        continue;
      }
      if (pageBreak != 0 && b == pageBreak) {
        out += "{page}";
        continue;
      }
    }
    AppendUtf8(out, cp437::ToUnicode(b));
  }
  if (open) out += CloseTag(open);
  return out;
}

std::string Sgr(std::uint8_t attr) {
  int fg = attr & 15, bg = attr >> 4;
  // The colour map is its own inverse, so it also gives the ANSI colour of a PC colour.
  int f = fg >= 8 ? 90 + pc_colours::kAnsiOfPc[fg - 8] : 30 + pc_colours::kAnsiOfPc[fg];
  int b = bg >= 8 ? 100 + pc_colours::kAnsiOfPc[bg - 8] : 40 + pc_colours::kAnsiOfPc[bg];
  return "\x1b[0;" + std::to_string(f) + ";" + std::to_string(b) + "m";
}

std::string ArtLine(const std::vector<Cell>& cells) {
  std::string out;
  int attr = 0x07;
  for (const Cell& c : cells) {
    if (c.attr != attr) {
      out += Sgr(c.attr);
      attr = c.attr;
    }
    AppendUtf8(out, cp437::ToUnicode(c.ch));
  }
  if (attr != 0x07) out += "\x1b[0m";
  // A line that would open with "@@" and a letter is kept from being read as a directive.
  if (LooksLikeDirective(out)) out.insert(out.begin(), '@');
  return out;
}

class Dumper {
 public:
  // The dump only reads the image, so it reads it where it lies rather than from a copy.
  explicit Dumper(std::span<const std::uint8_t> bytes)
      : m_(const_cast<std::uint8_t*>(bytes.data())), total_(std::min<int>(m_.LineCount(), image::kMaxLines)) {}

  std::string Run() {
    Header();
    int sections = std::min<int>(m_.SectionCount(), image::kMaxSections);
    int titles = std::min<int>(m_.SectionTitleCount(), image::kMaxSectionTitles);
    int next = 1;
    for (int k = 1; k <= total_; ++k) {
      while (next <= sections && m_.SectionStart(next) <= k) {
        if (m_.SectionStart(next) == k) {
          EndArt();
          out_ += "@@section";
          if (next <= titles) {
            out_ += ' ';
            AppendGlyphs(out_, m_.SectionTitle(next));
          }
          out_ += '\n';
        }
        ++next;
      }
      Line(k, total_ + m_.BackdropLineCount());
    }
    EndArt();
    if (m_.BackdropFlag()) {
      out_ += "@@backdrop\n";
      int all = total_ + m_.BackdropLineCount();
      for (int k = total_ + 1; k <= all && k <= static_cast<int>(image::kMaxLines); ++k) Line(k, all);
      EndArt();
      out_ += "@@end\n";
    }
    return std::move(out_);
  }

 private:
  void Directive(const char* name, std::string_view cp437Value) {
    out_ += "@@";
    out_ += name;
    out_ += ' ';
    AppendGlyphs(out_, cp437Value);
    out_ += '\n';
  }
  void Setting(const char* name, const std::string& value) { out_ += "@@" + std::string(name) + " " + value + "\n"; }

  void Header() {
    Directive("title", m_.ShortTitle());
    for (int k = 1; k <= std::min<int>(m_.TitleLineCount(), image::kMaxTitleLines); ++k)
      Directive("title-line", m_.TitleLine(k));
    for (int k = 1; k <= std::min<int>(m_.InfoLineCount(), image::kMaxInfoLines); ++k)
      Directive("info", m_.InfoLine(k));
    image::ImageSpec defaults;
    // The viewer takes a scheme above the last for the last.
    int scheme = std::min<int>(m_.SchemeNumber(), image::kLastScheme);
    if (scheme != defaults.schemeNumber) Setting("scheme", std::to_string(scheme));
    if (m_.CustomBarAttr() != defaults.customBarAttr || m_.CustomNormalAttr() != defaults.customNormalAttr ||
        m_.CustomBoldAttr() != defaults.customBoldAttr || m_.CustomItalicAttr() != defaults.customItalicAttr ||
        m_.CustomUnderlineAttr() != defaults.customUnderlineAttr) {
      Setting("custom-scheme", "bar=" + Hex(m_.CustomBarAttr()) + " normal=" + Hex(m_.CustomNormalAttr()) +
                                   " bold=" + Hex(m_.CustomBoldAttr()) + " italic=" + Hex(m_.CustomItalicAttr()) +
                                   " underline=" + Hex(m_.CustomUnderlineAttr()));
    }
    if (m_.MenuStyle() != defaults.menuStyle) Setting("menu-style", std::to_string(std::min<int>(m_.MenuStyle(), 50)));
    if (m_.MenuScreenAttr() != defaults.menuScreenAttr || m_.MenuSelectAttr() != defaults.menuSelectAttr) {
      Setting("menu-colours", "screen=" + Hex(m_.MenuScreenAttr()) + " select=" + Hex(m_.MenuSelectAttr()));
    }
    if (m_.Indent() != defaults.indent) Setting("indent", std::to_string(std::min<int>(m_.Indent(), 79)));
    if (m_.OutputPermission() != image::OutputPermit::kPrintAndFile)
      Setting("output", m_.OutputPermission() == image::OutputPermit::kPrint ? "print" : "none");
    // A code that @@page-break cannot name is left to the binder's choice: the text's
    // {page} marks come out the same either way.
    if (m_.PageBreakChar() != 0 && IsPageBreakCandidate(m_.PageBreakChar())) {
      Setting("page-break", std::to_string(m_.PageBreakChar()));
    }
    if (m_.PhraseCoding() == 0) Setting("phrases", "off");
  }

  void EndArt() {
    if (inArt_) out_ += "@@end\n";
    inArt_ = false;
  }

  void Line(int k, int total) {
    const image::LineKind kind = image::ReadLineHead(m_, k).kind;
    if (kind == image::LineKind::kAttributeRun) {
      if (!inArt_) out_ += "@@art\n";
      inArt_ = true;
      // A source line holds at most kLongestLine characters; a run line that draws more
      // (only a damaged one does) is cut there, as the decoder cuts its text.
      out_ += ArtLine(ReadRunLine(m_, k, 0x07, image::kLongestLine));
      out_ += '\n';
      return;
    }
    EndArt();
    if (kind == image::LineKind::kCharacterRun) {
      std::string chars;
      for (const Cell& c : ReadRunLine(m_, k, 0x07, image::kLongestLine)) chars += static_cast<char>(c.ch);
      // The binder gives a run line the indent as a leading run; the parser adds it again.
      std::size_t indent = m_.Indent();
      if (indent > 0 && chars.size() >= indent && chars.find_first_not_of(' ') >= indent) chars.erase(0, indent);
      out_ += TextLine(chars, true, m_.PageBreakChar());
    } else {
      out_ += TextLine(image::LineText(m_, k, total, image::Styles::kKeep).text.view(), false, m_.PageBreakChar());
    }
    out_ += '\n';
  }

  const image::Manuscript m_;
  int total_;
  bool inArt_ = false;
  std::string out_;
};

}  // namespace

std::string DumpSource(std::span<const std::uint8_t> image) { return Dumper(image).Run(); }

}  // namespace lectern::bind
