// Lines decoded straight from their text block into one screen row, and the page.
#include "viewer/renderer.h"

#include <algorithm>
#include <string_view>

#include "store/line_decoder.h"

namespace lectern {

namespace {

constexpr int kLastColumn = TextMemory::kColumns;
constexpr std::uint8_t kMoreRight = 175;  // the line goes on to the right
constexpr std::uint8_t kShifted = 174;    // the row is shifted sideways

// One row of text memory; every write is kept to columns 1..80 of that row, whatever
// the line asks for.
class RowWriter {
 public:
  RowWriter(TextMemory& memory, int row) : memory_(memory), row_(row) {}

  void Put(int column, std::uint8_t ch, std::uint8_t attr) {
    if (column >= 1 && column <= kLastColumn) memory_.SetCell(column, row_, ch, attr);
  }
  void Fill(int from, int to, std::uint8_t ch, std::uint8_t attr) {
    from = std::max(from, 1);
    to = std::min(to, kLastColumn);
    for (int column = from; column <= to; ++column) memory_.SetCell(column, row_, ch, attr);
  }

 private:
  TextMemory& memory_;
  int row_;
};

std::uint8_t StyleAttr(const ColourScheme& scheme, std::uint8_t code) {
  switch (code) {
    case image::kBoldOn: return scheme.BoldAttr;
    case image::kItalicOn: return scheme.ItalicAttr;
    case image::kUnderlineOn: return scheme.UnderlineAttr;
    default: return scheme.NormalAttr;  // the three "off" codes
  }
}

bool IsPhrase(bool phrases, std::uint8_t b) {
  return phrases && b >= image::kFirstPhraseCode && b <= image::kLastPhraseCode;
}

}  // namespace

void DrawRow(Viewer& viewer, int line, int row) {
  const ViewState& state = viewer.state;
  const ColourScheme& scheme = viewer.scheme;
  const image::Manuscript& manuscript = viewer.manuscript;
  RowWriter out(viewer.screen.Memory(), row);

  const bool inBlock = state.BlockShown && state.BlockFirst <= line && line <= state.BlockLast;
  std::uint8_t attr = inBlock ? scheme.MarkAttr : scheme.NormalAttr;
  std::uint8_t runAttr = attr;
  std::uint8_t runChar = ' ';

  // Line 0 and lines past the index have no stored bytes to show.
  if (line < 1 || line > static_cast<int>(image::kMaxLines) || (line > state.TotalLines && !state.DrawPastEnd)) {
    out.Fill(1, kLastColumn, ' ', attr);
    return;
  }

  const image::Manuscript::Block block = manuscript.SelectBlock(line);
  const image::LineHead head = image::ReadLineHead(block, manuscript.LineStart(line), manuscript.PhraseCoding() != 0);
  const image::LineKind kind = head.kind;
  const bool phrases = head.phrases;
  const bool runLine = head.IsRunLine();
  const int indent = manuscript.Indent();
  const std::uint8_t pageBreak = manuscript.PageBreakChar();
  const int offset = state.HorizontalOffset;

  // Run lines are drawn from column 1; other lines after the indent, without their marker.
  std::size_t pos = head.markerEnd;
  int vcol = runLine ? 0 : indent;

  image::Run run{attr, ' ', 0};
  auto readRun = [&] {
    image::ReadRun(block, pos, kind, scheme.NormalAttr, run);
    runAttr = inBlock ? scheme.MarkAttr : run.attr;
    runChar = run.ch;
  };

  int x = 1;
  // A phrase that the left edge cuts: its visible characters are drawn, as the same
  // text without phrase coding would show them.
  std::string_view edgePhrase;
  int edgePhraseStart = 0;
  bool visible = true;

  if (offset == 0) {
    x = runLine ? 1 : indent + 1;
  } else {
    while (block.At(pos) != image::kLineEnd && vcol <= offset) {
      if (runLine) {
        readRun();
        vcol += run.count;
        continue;
      }
      const std::uint8_t b = block.At(pos++);
      if (image::IsStyleCode(b)) {
        if (!inBlock) attr = StyleAttr(scheme, b);
      } else if (b == image::kTab) {
        vcol += 8;
        edgePhrase = {};
      } else if (IsPhrase(phrases, b)) {
        edgePhrase = manuscript.Phrase(b);
        edgePhraseStart = vcol;
        vcol += static_cast<int>(edgePhrase.size());
      } else if (b == pageBreak) {
        // takes no column
      } else {
        vcol += 1;
        edgePhrase = {};
      }
    }
    if (block.At(pos) == image::kLineEnd && vcol <= offset) {
      visible = false;
    } else {
      x = vcol - offset + 1;
      out.Fill(1, x - 1, runChar, runAttr);
    }
  }

  if (visible) {
    if (!runLine) {
      out.Fill(1, std::min(indent, kLastColumn), ' ', attr);
      // The cut phrase's hidden characters fall left of column 1, where the row writer drops them.
      for (std::size_t i = 0; i < edgePhrase.size(); ++i)
        out.Put(edgePhraseStart + 1 + static_cast<int>(i) - offset, static_cast<std::uint8_t>(edgePhrase[i]), attr);
    }

    for (std::uint8_t b = block.At(pos); b != image::kLineEnd; b = block.At(pos)) {
      if (runLine) {
        readRun();
        if (x <= kLastColumn) {
          const int n = std::min<int>(run.count, kLastColumn + 1 - x);
          out.Fill(x, x + n - 1, runChar, runAttr);
          x += n;
        }
        continue;
      }
      ++pos;
      if (image::IsStyleCode(b)) {
        if (!inBlock) attr = StyleAttr(scheme, b);
      } else if (b == image::kTab) {
        out.Fill(x, x + 7, ' ', attr);  // cut at column 80
        x += 8;
      } else if (IsPhrase(phrases, b)) {
        const std::string_view phrase = manuscript.Phrase(b);
        const int length = static_cast<int>(phrase.size());
        for (int i = 0; i < length && x + i <= kLastColumn; ++i)
          out.Put(x + i, static_cast<std::uint8_t>(phrase[static_cast<std::size_t>(i)]), attr);
        if (x + length - 1 > kLastColumn) {
          // Part of the phrase lies beyond the row: the row is full.
          out.Put(kLastColumn, kMoreRight, attr);
          x = kLastColumn + 1;
          break;
        }
        x += length;
      } else if (b == pageBreak) {
        // takes no column
      } else if (x <= kLastColumn) {
        out.Put(x, b == image::kFormFeed ? ' ' : b, attr);
        ++x;
      } else {
        out.Put(kLastColumn, kMoreRight, attr);
        break;
      }
    }
  }

  x = std::min(x, kLastColumn + 1);
  out.Fill(x, kLastColumn, ' ', attr);
  if (offset > 0) out.Put(1, kShifted, attr);
}

void DrawPage(Viewer& viewer) {
  const int top = viewer.state.TopLine;
  const int last = top + viewer.state.ScreenRows - 3;
  for (int line = top; line <= last; ++line) DrawRow(viewer, line, line - top + 2);
}

}  // namespace lectern
