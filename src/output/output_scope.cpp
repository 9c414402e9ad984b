// The scope question and the line source of the output commands.
#include "output/output_scope.h"

#include "screen/keyboard.h"
#include "store/line_decoder.h"
#include "viewer/bars.h"
#include "viewer/navigation.h"

namespace lectern {

namespace {}  // namespace

void ChooseOutputScope(Viewer& viewer, OutputState& output) {
  ViewState& state = viewer.state;
  state.BlockGrowing = false;
  viewer.windows.MoveCursor(1, state.ScreenRows);
  viewer.console.SetTextAttr(viewer.scheme.PromptAttr);
  viewer.screen.WriteAt(1, state.ScreenRows, viewer.scheme.PromptAttr, FillString(' ', TextMemory::kColumns));

  ShortString question(" <W>hole manuscript, <S>ection, s<C>reen, or <M>arked text? (or Esc) ");
  question.push_back(state.BlockShown ? 'M' : 'S');
  question.push_back(' ');
  std::uint8_t answer = ChoicePrompt(viewer, {.text = question,
                                              .answers = "WSCM",
                                              .attr = viewer.scheme.PromptAttr,
                                              .extended = ExtendedKeys::kIgnored,
                                              .after = AfterChoice::kNormalAttr,
                                              .escCancels = true});
  if (answer == plain::kEsc) {
    viewer.PromptKey = plain::kEsc;
    return;
  }
  viewer.PromptKey = 0;
  if (answer == 'S' && SectionCount(viewer) == 0) answer = 'W';
  if (answer == 'M' && !state.BlockShown) {
    DrawBars(viewer);
    ShowMessageWait(viewer, "No text has been marked.  Press \"B\" to mark a block");
    viewer.PromptKey = plain::kEsc;
    UseNormalAttr(viewer);
    return;
  }
  LineRange& range = viewer.range;
  switch (answer) {
    case 'W':
      range.RangeFirst = 1;
      range.RangeLast = state.TotalLines;
      break;
    case 'S':
      range.RangeFirst = CurrentSectionStart(viewer);
      range.RangeLast = CurrentSectionEnd(viewer);
      break;
    case 'C':
      range.RangeFirst = state.TopLine;
      range.RangeLast = BottomLine(viewer);
      break;
    default:
      range.RangeFirst = state.BlockFirst;
      range.RangeLast = state.BlockLast;
      break;
  }
  output.MarkedScope = answer == 'M';
}

OutputLine FetchOutputLine(Viewer& viewer, std::uint16_t line) {
  OutputLine out;
  const image::LineTextResult read =
      image::LineText(viewer.manuscript, line, viewer.state.TotalLines, image::Styles::kKeep);
  const image::LineHead head = image::ReadLineHead(viewer.manuscript, line);
  if (!head.IsRunLine() && head.HasMarker() && read.text.view().starts_with("-C-")) {
    out.omit = true;
    return out;
  }
  // A character-run line is drawn from column 1, without the indent; so that it stands
  // where the text around it stands, lectern-bind puts the indent into the run, as blanks
  // in front. A run line that starts with the indent already has it, and gets it once.
  const ShortString& indent = viewer.state.IndentString;
  const bool hasIndent =
      head.kind == image::LineKind::kCharacterRun && !indent.empty() && read.text.view().starts_with(indent.view());
  if (!hasIndent) out.text = indent;
  out.textStart = out.text.size();
  out.text.Append(read.text);
  return out;
}

}  // namespace lectern
