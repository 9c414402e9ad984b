// One reader of a stored line's items for the screen. The order of the tests is the
// renderer's: style codes, tabs, phrases, the page break, then ordinary characters.
#include "viewer/row_tokens.h"

namespace lectern {

// Members initialise in their declared order, and this list depends on it: head_ is read through
// block_, and pos_ starts from head_.textStart. Reordering the fields in the class would read them
// before they are set.
RowTokens::RowTokens(const image::Manuscript& manuscript, int line, std::uint8_t normalAttr)
    : manuscript_(manuscript),
      block_(manuscript.SelectBlock(line)),
      head_(image::ReadLineHead(block_, manuscript.LineStart(line), manuscript.PhraseCoding() != 0)),
      pos_(head_.textStart),
      pageBreak_(manuscript.PageBreakChar()),
      normalAttr_(normalAttr),
      run_{normalAttr, ' ', 0} {}

bool RowTokens::Next(RowToken& token) {
  const std::uint8_t b = block_.At(pos_);
  // The position stays put here, so a further call at the line end returns false again, with the
  // token untouched.
  if (b == image::kLineEnd) return false;
  token.textPos = textPos_;
  token.hidden = pos_ < head_.markerEnd;
  token.text = {};
  token.code = b;

  // This test comes first because a run line's bytes are run data, where a value equal to a tab or
  // style code must not be taken for one.
  if (head_.IsRunLine()) {
    image::ReadRun(block_, pos_, head_.kind, normalAttr_, run_);
    token.kind = RowItem::kRun;
    token.run = run_;
    token.width = run_.count;
  } else {
    ++pos_;
    if (image::IsStyleCode(b)) {
      token.kind = RowItem::kStyle;
      token.width = 0;
    } else if (b == image::kTab) {
      token.kind = RowItem::kTab;
      // A tab counts eight columns wherever it stands: after "ab" the next item has textPos 10,
      // not 8.
      token.width = 8;
    } else if (head_.phrases && b >= image::kFirstPhraseCode && b <= image::kLastPhraseCode) {
      token.kind = RowItem::kPhrase;
      token.text = manuscript_.Phrase(b);
      token.width = static_cast<int>(token.text.size());
    } else if (b == pageBreak_) {
      token.kind = RowItem::kPageBreak;
      token.width = 0;
    } else {
      token.kind = RowItem::kCharacter;
      token.width = 1;
    }
  }
  // Advances by plain-text length, not screen width: after "ab" and a page break the next item has
  // textPos 3, though only two columns were used.
  textPos_ += token.TextLength();
  return true;
}

}  // namespace lectern
