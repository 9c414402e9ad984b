// The binder. Plain lines go to the phrase compressor; lines that need another form get
// it here. Whatever form a line takes, the viewer must draw, find, print and write it as
// the source has it, and the final check proves that the decoder reads it back so.
#include "bind/bind.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string_view>
#include <utility>

#include "bind/compress.h"
#include "bind/markdown.h"
#include "bind/reflow.h"
#include "bind/runs.h"
#include "store/image.h"
#include "store/line_decoder.h"

namespace lectern::bind {
namespace {

constexpr std::size_t kScreenColumns = 80;
// The sideways shift stops at image::kWidestShift columns, so the last column a reader
// can bring into view is the 80th after that.
constexpr std::size_t kLastReachableColumn = image::kWidestShift + kScreenColumns;

bool HasHighCodes(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    auto b = static_cast<std::uint8_t>(c);
    return b >= image::kFirstPhraseCode && b <= image::kLastPhraseCode;
  });
}

std::string Printable(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(image::Printable(static_cast<std::uint8_t>(c)));
  return out;
}

// Where each line's stored bytes come from.
struct Plan {
  std::string stored;          // final bytes, unless compressed
  bool compressed = false;     // bytes come from the compressor
  std::size_t plainIndex = 0;  // its entry in the compressor's input
  std::string runForm;         // a character-run form that draws and outputs the same, if any
  bool guarded = false;        // a zero-width code went in front of the text
};

bool IsPlainText(const SourceLine& l) { return l.kind == SourceLine::Kind::kText && !l.onlyAsRun; }

// Printing and file output look for the page-break code in every line's text, run lines
// too (their characters below 32 reach them as blanks).
bool HoldsCode(const SourceLine& l, std::uint8_t code) {
  if (l.kind == SourceLine::Kind::kArt) {
    return std::any_of(l.cells.begin(), l.cells.end(), [&](const Cell& c) { return image::Printable(c.ch) == code; });
  }
  std::string text = l.onlyAsRun ? Printable(l.text) : l.text;
  return text.find(static_cast<char>(code)) != std::string::npos;
}

// The page-break character: with @@page-break auto a code no line uses as a character
// (none when no line has a {page}), else the one named, which no line may hold.
std::uint8_t ChoosePageBreak(const Document& doc, const std::vector<const SourceLine*>& all,
                             std::vector<Diagnostic>& errors) {
  std::uint8_t pageBreak = doc.header.pageBreakChar;
  bool breaks = false;
  std::array<bool, 256> used{};
  for (const SourceLine* l : all) {
    if (!IsPlainText(*l)) continue;
    for (char c : l->text) used[static_cast<std::uint8_t>(c)] = true;
    breaks = breaks || l->text.find(static_cast<char>(kPageBreakMark)) != std::string::npos;
  }
  if (doc.pageBreakAuto) {
    if (!breaks) return 0;
    auto free = std::find_if(std::begin(kPageBreakChoices), std::end(kPageBreakChoices),
                             [&](std::uint8_t c) { return !used[c]; });
    if (free != std::end(kPageBreakChoices)) return *free;
    errors.push_back({0, 0,
                      "{page} needs a page-break character, but the text uses every free control "
                      "code; name one with @@page-break"});
    return 0;
  }
  if (pageBreak == 0 && breaks) {
    errors.push_back({0, 0, "{page} needs a page-break character, but @@page-break is 0"});
  } else if (pageBreak != 0) {
    for (const SourceLine* l : all) {
      if (HoldsCode(*l, pageBreak)) {
        errors.push_back({l->sourceLine, 0,
                          "the text uses code " + std::to_string(pageBreak) +
                              ", which @@page-break makes the page-break character"});
      }
    }
  }
  return pageBreak;
}

// The plan of a plain text line; lines that the compressor takes go to plain.
Plan PlanText(const SourceLine& line, const image::ImageSpec& h, std::uint8_t pageBreak, std::string& expected,
              std::vector<PlainLine>& plain) {
  Plan plan;
  std::string text = line.text;
  std::replace(text.begin(), text.end(), static_cast<char>(kPageBreakMark), static_cast<char>(pageBreak));
  std::uint8_t first = text.empty() ? 0 : static_cast<std::uint8_t>(text[0]);
  // A zero-width bold-off in front keeps a first byte from being read as a line kind
  // or a marker that the source wants as text. A first 1 needs none: without phrase
  // coding it is a character, and with it the line is stored raw, behind the marker.
  bool guard = line.literal || first == image::kAttributeRunLine;
  // A character-run line shows and outputs the same as plain text when there is no
  // indent (run lines take none), no code below 32 (the decoder gives run characters
  // below 32 as blanks) and no page break.
  bool runLike = h.indent == 0 && line.markerLength == 0 && std::none_of(text.begin(), text.end(), [&](char c) {
                   return static_cast<std::uint8_t>(c) < 32 || static_cast<std::uint8_t>(c) == pageBreak;
                 });
  if (runLike && !text.empty()) plan.runForm = CharacterRunLine(text);
  if (guard && !plan.runForm.empty()) {
    // Wider than the screen, the run loses the row-full mark, but a guard would put a
    // stray ">" into the line's file output.
    plan.stored = plan.runForm;
    expected = text;
    return plan;
  }
  // The renderer cuts a run at column 80, where plain text shows the row-full mark;
  // only a line that fits the screen takes the run form for being smaller.
  if (text.size() > kScreenColumns) plan.runForm.clear();
  if (guard) text.insert(text.begin(), static_cast<char>(image::kBoldOff));
  plan.guarded = guard;
  expected = text;
  if (!plan.runForm.empty() && plan.runForm.size() < (text.size() + 7) / 8) {
    // No encoding of plain text comes below a byte for every eight characters (a tab's
    // worth): a line that the run form beats by that much (a rule of dashes) is stored
    // so at once, and the phrase table is chosen for the other lines.
    plan.stored = plan.runForm;
  } else if (h.phraseCoding && first == image::kRawLineMarker) {
    plan.stored = std::string(1, static_cast<char>(image::kRawLineMarker)) + text;
  } else if (!h.phraseCoding && HasHighCodes(text)) {
    plan.stored = text;  // without phrase coding every code is a character
  } else {
    plan.compressed = true;
    plan.plainIndex = plain.size();
    plain.push_back(PlainLine{text, line.markerLength});
  }
  return plan;
}

// Where a line's stored bytes come from, and in expected what the decoder must give
// back for it.
Plan PlanLine(const SourceLine& line, const image::ImageSpec& h, std::uint8_t pageBreak, std::string& expected,
              std::vector<PlainLine>& plain) {
  Plan plan;
  if (line.kind == SourceLine::Kind::kArt) {
    plan.stored = AttributeRunLine(line.cells);
    for (const Cell& c : line.cells) expected += static_cast<char>(image::Printable(c.ch));
  } else if (line.onlyAsRun) {
    // Run lines take no indent, so the indent becomes a run of its own.
    std::string chars = std::string(h.indent, ' ') + line.text;
    plan.stored = CharacterRunLine(chars);
    expected = Printable(chars);
  } else {
    plan = PlanText(line, h, pageBreak, expected, plain);
  }
  return plan;
}

// A line that the viewer cannot keep whole, or whose end no shift brings into view.
void CheckLine(const SourceLine& line, const image::ImageSpec& h, const std::string& expected, bool guarded,
               std::vector<Diagnostic>& errors) {
  if (expected.size() > image::kLongestLine) {
    errors.push_back({line.sourceLine, 0,
                      "the line is " + std::to_string(expected.size()) + " characters long with tabs expanded" +
                          (guarded ? ", counting the zero-width code stored in front of it "
                                     "so that its start is not misread"
                                   : "") +
                          "; the viewer keeps " + std::to_string(image::kLongestLine)});
    return;
  }
  if (!IsPlainText(line) || h.indent == 0) return;
  // What a plain line takes on the screen: its characters after the hidden marker, not
  // the zero-width codes.
  std::size_t width = 0;
  for (std::size_t i = line.literal ? 0 : line.markerLength; i < line.text.size(); ++i) {
    auto c = static_cast<std::uint8_t>(line.text[i]);
    if (!image::IsStyleCode(c) && c != kPageBreakMark) ++width;
  }
  if (h.indent + width > kLastReachableColumn) {
    errors.push_back({line.sourceLine, 0,
                      "the line is " + std::to_string(width) + " characters wide, and with @@indent " +
                          std::to_string(h.indent) + " the viewer can bring only " +
                          std::to_string(kLastReachableColumn - h.indent) + " into view: its end could never be read"});
  }
}

// The image's lines, the text's then the backdrop's, each in the smallest of its forms
// after the compressor has encoded the plain ones; spec gets the header, the phrase table
// and the lines.
image::BuildResult Assemble(const Document& doc, const std::vector<Plan>& plans, const std::vector<PlainLine>& plain,
                            std::uint8_t pageBreak, image::ImageSpec& spec) {
  CompressOptions options;
  options.pageBreakChar = pageBreak;
  options.phrases = doc.header.phraseCoding;
  Compressed compressed = Compress(plain, options);

  spec = doc.header;
  spec.pageBreakChar = pageBreak;
  if (options.phrases) spec.phrases = compressed.phrases;
  spec.lines.clear();
  spec.backdropLines.clear();
  for (std::size_t k = 0; k < plans.size(); ++k) {
    const Plan& plan = plans[k];
    std::string stored = plan.compressed ? compressed.encoded[plan.plainIndex] : plan.stored;
    if (!plan.runForm.empty() && plan.runForm.size() < stored.size()) stored = plan.runForm;
    (k < doc.lines.size() ? spec.lines : spec.backdropLines).push_back(std::move(stored));
  }
  return image::BuildImage(spec);
}

// The layout's message, one error a line.
void AddMessageLines(std::string_view message, std::vector<Diagnostic>& errors) {
  while (!message.empty()) {
    std::size_t end = message.find('\n');
    errors.push_back({0, 0, std::string(message.substr(0, end))});
    if (end == std::string_view::npos) break;
    message.remove_prefix(end + 1);
  }
}

// The image must give back every line as the source has it; anything else is a fault of
// this program, and no image is better than a wrong one.
void VerifyReadBack(std::vector<std::uint8_t>& bytes, const std::vector<const SourceLine*>& all,
                    const std::vector<std::string>& expected, std::vector<Diagnostic>& errors) {
  image::Manuscript m(bytes.data());
  int total = static_cast<int>(all.size());
  for (int k = 1; k <= total; ++k) {
    if (image::LineText(m, k, total, image::Styles::kKeep).text.view() != expected[k - 1]) {
      errors.push_back({all[k - 1]->sourceLine, 0,
                        "internal error: the line does not read back from the image as written; please report it"});
    }
  }
}

// The binding; with checksOnly it stops after the checks of the lines, before the
// compressor runs, as it does when they find a fault.
BindOutput Bind(const Document& doc, bool checksOnly) {
  BindOutput out;
  out.mappedCharacters = doc.mappedCharacters;
  std::vector<const SourceLine*> all;
  for (const SourceLine& l : doc.lines) all.push_back(&l);
  for (const SourceLine& l : doc.backdrop) all.push_back(&l);

  const std::uint8_t pageBreak = ChoosePageBreak(doc, all, out.errors);
  std::vector<Plan> plans(all.size());
  std::vector<PlainLine> plain;
  out.expected.resize(all.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    plans[k] = PlanLine(*all[k], doc.header, pageBreak, out.expected[k], plain);
    CheckLine(*all[k], doc.header, out.expected[k], plans[k].guarded, out.errors);
  }
  if (!out.errors.empty() || checksOnly) return out;

  image::BuildResult built = Assemble(doc, plans, plain, pageBreak, out.spec);
  out.storedBytes = built.storedBytes;
  if (built.error) {
    AddMessageLines(built.error->message, out.errors);
    return out;
  }
  VerifyReadBack(built.image, all, out.expected, out.errors);
  if (out.errors.empty()) out.image = std::move(built.image);
  return out;
}

}  // namespace

BindOutput BindDocument(const Document& doc) { return Bind(doc, false); }

BindOutput BindSource(std::string_view source, const ParseOptions& options) {
  // Markdown, and plain text filled to a width, are read as the lines of the plain
  // format they make; their messages name the places of the author's source. (A UTF-16
  // source goes to the parser as it is, which says so once.)
  std::optional<MappedSource> mapped;
  if (!Utf16Encoding(source)) {
    if (options.format == ParseOptions::Format::kMarkdown) {
      MarkdownOptions markdown;
      markdown.sections = options.sections;
      markdown.width = options.width;
      markdown.strict = options.strict;
      mapped = ReadMarkdown(source, markdown);
    } else if (options.width > 0) {
      mapped = ReflowPlain(source, options.width, options.strict);
    }
  }
  std::string written;
  if (mapped) {
    written = mapped->Text();
    source = written;
  }
  auto mapBack = [&](std::vector<Diagnostic>& errors) {
    if (!mapped) return;
    for (Diagnostic& d : errors) d = mapped->MapBack(d);
  };

  std::vector<Diagnostic> errors;
  Document doc = ParseSource(source, options, errors);
  if (errors.empty()) {
    BindOutput out = BindDocument(doc);
    mapBack(out.errors);
    return out;
  }
  // The lines' own faults (too long, out of reach) are reported with the others, so that
  // one pass shows every error.
  BindOutput out = Bind(doc, true);
  errors.insert(errors.end(), out.errors.begin(), out.errors.end());
  mapBack(errors);
  // In the order of the source, a line's in the order of its columns (a fault of the
  // whole line first); faults of the whole document after those of its lines.
  std::stable_sort(errors.begin(), errors.end(), [](const Diagnostic& a, const Diagnostic& b) {
    auto key = [](const Diagnostic& d) { return std::pair(d.line == 0 ? INT_MAX : d.line, d.column); };
    return key(a) < key(b);
  });
  out.errors = std::move(errors);
  out.image.clear();
  return out;
}

}  // namespace lectern::bind
