// Lines decoded straight from their text block into one screen row, and the page.
#include "viewer/renderer.h"

#include <algorithm>

#include "store/line_decoder.h"
#include "viewer/row_tokens.h"

namespace lectern {

namespace {

constexpr int kLastColumn = TextMemory::kColumns;
constexpr std::uint8_t kMoreRight = 175;  // the line goes on to the right
constexpr std::uint8_t kShifted = 174;    // the row is shifted sideways

// One row's cells; every write is kept to columns 1..80 of that row, whatever the line
// asks for. It writes into text memory, or records for each column which character of
// the line's plain text lands there (-1 for blanks, the indent and the edge marks), or
// both.
class RowCells {
 public:
  RowCells(TextMemory* memory, int row, RowTextPositions* positions)
      : memory_(memory), row_(row), positions_(positions) {}

  void Put(int column, std::uint8_t ch, std::uint8_t attr, int textPos = -1) {
    if (column >= 1 && column <= kLastColumn) Set(column, ch, attr, textPos);
  }
  // Columns from..to; the first takes firstPos and each next one the next position.
  void Fill(int from, int to, std::uint8_t ch, std::uint8_t attr, int firstPos = -1) {
    const int start = std::max(from, 1);
    if (firstPos >= 0) firstPos += start - from;
    to = std::min(to, kLastColumn);
    for (int column = start; column <= to; ++column) Set(column, ch, attr, firstPos < 0 ? -1 : firstPos++);
  }

 private:
  void Set(int column, std::uint8_t ch, std::uint8_t attr, int textPos) {
    if (memory_ != nullptr) memory_->SetCell(column, row_, ch, attr);
    if (positions_ != nullptr) (*positions_)[static_cast<std::size_t>(column)] = textPos;
  }

  TextMemory* memory_;
  int row_;
  RowTextPositions* positions_;
};

std::uint8_t StyleAttr(const ColourScheme& scheme, std::uint8_t code) {
  switch (code) {
    case image::kBoldOn: return scheme.BoldAttr;
    case image::kItalicOn: return scheme.ItalicAttr;
    case image::kUnderlineOn: return scheme.UnderlineAttr;
    default: return scheme.NormalAttr;  // the three "off" codes
  }
}

// The whole of the row's layout: offset, indent, phrases, styles, runs, the marked
// block and the edge marks.
void LayRow(Viewer& viewer, int line, const RowOptions& options, RowCells& out) {
  const ViewState& state = viewer.state;
  const ColourScheme& scheme = viewer.scheme;
  const image::Manuscript& manuscript = viewer.manuscript;

  const bool inBlock = state.BlockShown && state.BlockFirst <= line && line <= state.BlockLast;
  std::uint8_t attr = inBlock ? scheme.MarkAttr : scheme.NormalAttr;
  std::uint8_t runAttr = attr;
  std::uint8_t runChar = ' ';

  // Line 0 and lines past the index have no stored bytes to show.
  if (line < 1 || line > static_cast<int>(image::kMaxLines) || (line > state.TotalLines && !options.DrawPastEnd)) {
    out.Fill(1, kLastColumn, ' ', attr);
    return;
  }

  RowTokens tokens(manuscript, line, scheme.NormalAttr);
  const bool runLine = tokens.Head().IsRunLine();
  const int indent = manuscript.Indent();
  const int offset = options.HorizontalOffset;

  // Run lines are drawn from column 1; other lines after the indent, without their marker.
  RowToken token;
  auto next = [&] {
    while (tokens.Next(token))
      if (!token.hidden) return true;
    return false;
  };
  // What an item changes of the attributes in force, drawn or not.
  auto take = [&](const RowToken& item) {
    if (item.kind == RowItem::kStyle && !inBlock) attr = StyleAttr(scheme, item.code);
    if (item.kind == RowItem::kRun) {
      runAttr = inBlock ? scheme.MarkAttr : item.run.attr;
      runChar = item.run.ch;
    }
  };

  int vcol = runLine ? 0 : indent;
  int x = 1;
  bool visible = true;
  bool have = false;  // token holds the next item to draw
  // The last item with a width that the skip passed over; it may reach across the left
  // edge, and its visible part is what the fill after the skip shows.
  RowToken cut;
  int cutVcol = 0;
  bool haveCut = false;

  if (offset == 0) {
    x = runLine ? 1 : indent + 1;
    have = next();
  } else {
    while ((have = next()) && vcol <= offset) {
      take(token);
      if (token.width > 0) {
        cut = token;
        cutVcol = vcol;
        haveCut = true;
      }
      vcol += token.width;
    }
    if (!have && vcol <= offset) {
      visible = false;  // nothing of the line reaches the screen
    } else {
      x = vcol - offset + 1;
      out.Fill(1, x - 1, runChar, runAttr, haveCut ? cut.textPos + offset - cutVcol : -1);
    }
  }

  if (visible && !runLine) {
    out.Fill(1, std::min(indent, kLastColumn), ' ', attr);
    // A phrase that the left edge cuts: its visible characters are drawn, as the same
    // text without phrase coding would show them; the hidden ones fall left of column 1,
    // where the row drops them.
    if (haveCut && cut.kind == RowItem::kPhrase)
      for (std::size_t i = 0; i < cut.text.size(); ++i)
        out.Put(cutVcol + 1 + static_cast<int>(i) - offset, static_cast<std::uint8_t>(cut.text[i]), attr,
                cut.textPos + static_cast<int>(i));
  }

  for (; visible && have; have = next()) {
    take(token);
    switch (token.kind) {
      case RowItem::kRun:
        if (x <= kLastColumn) {
          const int n = std::min(token.width, kLastColumn + 1 - x);
          out.Fill(x, x + n - 1, runChar, runAttr, token.textPos);
          x += n;
        }
        continue;
      case RowItem::kStyle:
      case RowItem::kPageBreak:
        continue;  // no column
      case RowItem::kTab:
        out.Fill(x, x + 7, ' ', attr, token.textPos);  // cut at column 80
        x += 8;
        continue;
      case RowItem::kPhrase:
        for (int i = 0; i < token.width && x + i <= kLastColumn; ++i)
          out.Put(x + i, static_cast<std::uint8_t>(token.text[static_cast<std::size_t>(i)]), attr, token.textPos + i);
        if (x + token.width - 1 > kLastColumn) {
          // Part of the phrase lies beyond the row: the row is full.
          out.Put(kLastColumn, kMoreRight, attr);
          x = kLastColumn + 1;
          break;
        }
        x += token.width;
        continue;
      case RowItem::kCharacter:
        if (x <= kLastColumn) {
          out.Put(x, token.code == image::kFormFeed ? ' ' : token.code, attr, token.textPos);
          ++x;
          continue;
        }
        out.Put(kLastColumn, kMoreRight, attr);
        break;
    }
    break;  // the row is full
  }

  x = std::min(x, kLastColumn + 1);
  out.Fill(x, kLastColumn, ' ', attr);
  if (offset > 0) out.Put(1, kShifted, attr);
}

}  // namespace

RowOptions PageRow(const Viewer& viewer) { return {.HorizontalOffset = viewer.state.HorizontalOffset}; }

void DrawRow(Viewer& viewer, int line, int row, const RowOptions& options) {
  RowCells cells(&viewer.screen.Memory(), row, nullptr);
  LayRow(viewer, line, options, cells);
}

void DrawRow(Viewer& viewer, int line, int row) { DrawRow(viewer, line, row, PageRow(viewer)); }

RowTextPositions TextPositionsOfRow(Viewer& viewer, int line) {
  RowTextPositions positions;
  positions.fill(-1);
  RowCells cells(nullptr, 0, &positions);
  LayRow(viewer, line, PageRow(viewer), cells);
  return positions;
}

void DrawPage(Viewer& viewer) {
  const int top = viewer.state.TopLine;
  const int last = top + viewer.state.ScreenRows - 3;
  for (int line = top; line <= last; ++line) DrawRow(viewer, line, line - top + 2);
}

}  // namespace lectern
