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

// The layout of one stored line into one row, in its steps: the items left of the
// screen's edge (passed over, their attributes taken), the left edge (the indent and a
// phrase the edge cuts), the items that fit, then blanks to the end of the row and the
// edge mark of a shifted row.
class RowLayout {
 public:
  RowLayout(const Viewer& viewer, int line, int offset, bool inBlock, RowCells& out)
      : scheme_(viewer.scheme),
        out_(out),
        tokens_(viewer.manuscript, line, scheme_.NormalAttr),
        runLine_(tokens_.Head().IsRunLine()),
        indent_(viewer.manuscript.Indent()),
        offset_(offset),
        inBlock_(inBlock),
        attr_(inBlock ? scheme_.MarkAttr : scheme_.NormalAttr),
        runAttr_(attr_) {}

  void Lay() {
    // Run lines are drawn from column 1; other lines after the indent, without their marker.
    if (offset_ == 0) {
      x_ = runLine_ ? 1 : indent_ + 1;
      have_ = NextItem();
    } else if (!PassLeftOfTheEdge()) {
      EndRow();  // nothing of the line reaches the screen
      return;
    }
    if (!runLine_) DrawLeftEdge();
    for (; have_; have_ = NextItem()) {
      Take(token_);
      if (!Draw(token_)) break;  // the row is full
    }
    EndRow();
  }

 private:
  // The next item to draw into token_; false at the line end.
  bool NextItem() {
    while (tokens_.Next(token_))
      if (!token_.hidden) return true;
    return false;
  }

  // What an item changes of the attributes in force, drawn or not.
  void Take(const RowToken& item) {
    if (item.kind == RowItem::kStyle && !inBlock_) attr_ = StyleAttr(scheme_, item.code);
    if (item.kind == RowItem::kRun) {
      runAttr_ = inBlock_ ? scheme_.MarkAttr : item.run.attr;
      runChar_ = item.run.ch;
    }
  }

  // Passes over the items that lie left of the screen's edge, up to the first that
  // starts right of it (then in token_). The last one with a width may reach across the
  // edge: its run shows in the columns before the next item, and a cut phrase is drawn
  // by DrawLeftEdge. false when the line ends before the edge.
  bool PassLeftOfTheEdge() {
    int vcol = runLine_ ? 0 : indent_;
    while ((have_ = NextItem()) && vcol <= offset_) {
      Take(token_);
      if (token_.width > 0) {
        cut_ = token_;
        cutVcol_ = vcol;
        haveCut_ = true;
      }
      vcol += token_.width;
    }
    if (!have_ && vcol <= offset_) return false;
    x_ = vcol - offset_ + 1;
    out_.Fill(1, x_ - 1, runChar_, runAttr_, haveCut_ ? cut_.textPos + offset_ - cutVcol_ : -1);
    return true;
  }

  // The indent, and a phrase that the left edge cuts: its visible characters are drawn,
  // as the same text without phrase coding would show them; the hidden ones fall left
  // of column 1, where the row drops them.
  void DrawLeftEdge() {
    out_.Fill(1, std::min(indent_, kLastColumn), ' ', attr_);
    if (haveCut_ && cut_.kind == RowItem::kPhrase)
      for (std::size_t i = 0; i < cut_.text.size(); ++i)
        out_.Put(cutVcol_ + 1 + static_cast<int>(i) - offset_, static_cast<std::uint8_t>(cut_.text[i]), attr_,
                 cut_.textPos + static_cast<int>(i));
  }

  // Draws one item from column x_; false when the row is full.
  bool Draw(const RowToken& item) {
    switch (item.kind) {
      case RowItem::kRun:
        if (x_ <= kLastColumn) {
          const int n = std::min(item.width, kLastColumn + 1 - x_);
          out_.Fill(x_, x_ + n - 1, runChar_, runAttr_, item.textPos);
          x_ += n;
        }
        return true;
      case RowItem::kStyle:
      case RowItem::kPageBreak: return true;  // no column
      case RowItem::kTab:
        out_.Fill(x_, x_ + 7, ' ', attr_, item.textPos);  // cut at column 80
        x_ += 8;
        return true;
      case RowItem::kPhrase:
        for (int i = 0; i < item.width && x_ + i <= kLastColumn; ++i)
          out_.Put(x_ + i, static_cast<std::uint8_t>(item.text[static_cast<std::size_t>(i)]), attr_, item.textPos + i);
        if (x_ + item.width - 1 > kLastColumn) {
          // Part of the phrase lies beyond the row: the row is full.
          out_.Put(kLastColumn, kMoreRight, attr_);
          x_ = kLastColumn + 1;
          return false;
        }
        x_ += item.width;
        return true;
      case RowItem::kCharacter:
        if (x_ <= kLastColumn) {
          out_.Put(x_, item.code == image::kFormFeed ? ' ' : item.code, attr_, item.textPos);
          ++x_;
          return true;
        }
        out_.Put(kLastColumn, kMoreRight, attr_);
        return false;
    }
    return false;
  }

  // Blanks after the last item drawn, and the mark of a row shifted sideways.
  void EndRow() {
    x_ = std::min(x_, kLastColumn + 1);
    out_.Fill(x_, kLastColumn, ' ', attr_);
    if (offset_ > 0) out_.Put(1, kShifted, attr_);
  }

  const ColourScheme& scheme_;
  RowCells& out_;
  RowTokens tokens_;
  const bool runLine_;
  const int indent_;
  const int offset_;
  const bool inBlock_;
  std::uint8_t attr_;
  std::uint8_t runAttr_;
  std::uint8_t runChar_ = ' ';
  int x_ = 1;  // the column the next item goes to
  RowToken token_;
  bool have_ = false;  // token_ holds the next item to draw
  // The last item with a width that PassLeftOfTheEdge passed over, and where it began.
  RowToken cut_;
  int cutVcol_ = 0;
  bool haveCut_ = false;
};

// The whole of the row's layout: offset, indent, phrases, styles, runs, the marked
// block and the edge marks.
void LayRow(const Viewer& viewer, int line, const RowOptions& options, RowCells& out) {
  const ViewState& state = viewer.state;
  const bool inBlock = state.BlockShown && state.BlockFirst <= line && line <= state.BlockLast;
  // Line 0 and lines past the index have no stored bytes to show.
  if (line < 1 || line > static_cast<int>(image::kMaxLines) || (line > state.TotalLines && !options.DrawPastEnd)) {
    out.Fill(1, kLastColumn, ' ', inBlock ? viewer.scheme.MarkAttr : viewer.scheme.NormalAttr);
    return;
  }
  RowLayout(viewer, line, options.HorizontalOffset, inBlock, out).Lay();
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
