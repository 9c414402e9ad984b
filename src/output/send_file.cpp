// Sending text to a file through the text-file layer, with its 1,024-byte buffer.
#include "output/send_file.h"

#include <array>
#include <optional>

#include "pc/text_file.h"
#include "screen/keyboard.h"
#include "viewer/bars.h"
#include "viewer/renderer.h"

namespace lectern {

using namespace std::string_view_literals;

namespace {

constexpr std::size_t kSendNameMax = 80;
constexpr std::size_t kSendBuffer = 1024;

// A style code becomes an angle bracket, a form feed a blank.
constexpr std::uint8_t Converted(std::uint8_t ch) {
  switch (ch) {
    case image::kUnderlineOn:
    case image::kBoldOn:
    case image::kItalicOn: return '<';
    case image::kUnderlineOff:
    case image::kBoldOff:
    case image::kItalicOff: return '>';
    case image::kFormFeed: return ' ';
    default: return ch;
  }
}

constexpr bool IsStyleOff(std::uint8_t ch) {
  return ch == image::kUnderlineOff || ch == image::kBoldOff || ch == image::kItalicOff;
}

ShortString CannotCreate(const ShortString& name) {
  ShortString text("Cannot create ");
  text.Append(name);
  return text;
}

// The file name question, the answer remembered (cut to 80); false when cancelled.
bool AskFileName(Viewer& viewer, SendState& send) {
  ShortString name = send.SendFileName;
  AskText(viewer, "Filename to send to: ", name);
  if (name.size() > kSendNameMax) name.resize(kSendNameMax);
  send.SendFileName = name;
  return viewer.PromptKey != plain::kEsc;
}

// For a file that is there already: append or overwrite, the answer remembered; Esc
// gives none.
std::optional<std::uint8_t> AskAppendOrOverwrite(Viewer& viewer, SendState& send) {
  viewer.windows.CursorOn();
  viewer.windows.MoveCursor(1, viewer.state.ScreenRows);
  DrawBars(viewer);
  ShortString question(" File already exists, <A>ppend or <O>verwrite ? (or Esc) ");
  question.push_back(send.ExistsChoice);
  question.push_back(' ');
  const std::uint8_t choice = ChoicePrompt(viewer, {.text = question,
                                                    .answers = "AO",
                                                    .attr = viewer.scheme.PromptAttr,
                                                    .extended = ExtendedKeys::kIgnored,
                                                    .after = AfterChoice::kKeepAttr,
                                                    .escCancels = true});
  if (choice == plain::kEsc) return std::nullopt;
  send.ExistsChoice = choice;
  return choice;
}

void ShowBanner(Viewer& viewer, const ShortString& name) {
  ShortString banner(" . . . sending text to ");
  banner.Append(UpperCase(name));
  banner.push_back(' ');
  if (banner.size() > static_cast<std::size_t>(TextMemory::kColumns)) banner.resize(TextMemory::kColumns);
  viewer.screen.WriteAt(1, viewer.state.ScreenRows, viewer.scheme.PromptAttr, banner);
}

enum class Copy : std::uint8_t { kDone, kFailed, kCancelled };

// Two empty lines, then the lines of the range as plain text; Esc between two lines
// cancels. A failed write stops the copy.
Copy CopyLines(Viewer& viewer, TextFile& file) {
  const std::uint8_t pageBreak = viewer.manuscript.PageBreakChar();
  for (int i = 0; i < 2; ++i) {
    file.WriteLn();
    if (file.IOResult() != dos::kOk) return Copy::kFailed;
  }
  const LineRange range = viewer.range;
  for (unsigned line = range.RangeFirst; line <= range.RangeLast; ++line) {
    const OutputLine out = FetchOutputLine(viewer, static_cast<std::uint16_t>(line));
    if (out.omit) continue;
    // Angle brackets stand around styled text only: a style-off code in front of all of
    // the line's own text closes nothing (lectern-bind puts one there to keep a line
    // that starts like "-C-" from being read as screen-only), and is written as nothing.
    std::size_t from = out.textStart;
    while (from < out.text.size() && IsStyleOff(out.text[from])) ++from;
    bool failed = false;
    for (std::size_t i = 0; i < out.text.size() && !failed; ++i) {
      if (i >= out.textStart && i < from) continue;
      const std::uint8_t ch = Converted(out.text[i]);
      if (ch == pageBreak) continue;
      file.Write(ch);
      failed = file.IOResult() != dos::kOk;
    }
    file.WriteLn();
    if (file.IOResult() != dos::kOk) failed = true;
    if (viewer.console.KeyPressed() && viewer.keyboard.GetKey() == plain::kEsc && !viewer.keyboard.ExtendedKey())
      return Copy::kCancelled;
    if (failed) return Copy::kFailed;
  }
  return Copy::kDone;
}

// The end of a copy that was not cancelled: the last of the text reaches the disk only
// at the flush, so a failure there is as real as one during the copy. A file that was
// there before gets back what it held after a failure; a new one keeps what was written
// before it. The file is settled before the message waits.
void Finish(Viewer& viewer, TextFile& file, bool existed, bool failed) {
  if (!failed) {
    file.Flush();
    failed = file.IOResult() != dos::kOk;
  }
  if (failed) {
    if (existed)
      file.Abandon();
    else
      file.Close();
    (void)file.IOResult();
    ShowMessageWait(viewer, "File write error");
  } else {
    file.Close();
    if (file.IOResult() != dos::kOk) ShowMessageWait(viewer, "File write error");
  }
}

}  // namespace

void SendToFile(Viewer& viewer, OutputState& output) {
  ChooseOutputScope(viewer, output);
  if (viewer.PromptKey == plain::kEsc) return;

  if (!AskFileName(viewer, output.send)) {
    DrawBars(viewer);
    return;
  }
  const ShortString name = output.send.SendFileName;
  // No file has an empty name; the run-time would take it for standard output, which
  // here is the screen the viewer is drawing.
  if (name.empty()) return ShowMessageWait(viewer, CannotCreate(name));

  TextFile file(viewer.services.files);
  file.Assign(name.view());
  std::uint8_t choice = 'O';
  // The question comes for every file that is there, also one the reader may write but
  // not read: taken for new, it would be replaced unasked.
  const bool existed = file.Exists();
  if (existed) {
    const std::optional<std::uint8_t> answer = AskAppendOrOverwrite(viewer, output.send);
    if (!answer) return;
    choice = *answer;
  }

  // An overwritten file is replaced only once the whole text is written, so that a
  // cancelled or failed send leaves it as it was.
  if (choice == 'A')
    file.Append();
  else
    file.Rewrite(Replace::kWhenClosed);
  if (file.IOResult() != dos::kOk) return ShowMessageWait(viewer, CannotCreate(name));
  // While the send runs, an end of the program (Ctrl-C, a signal) settles its file as Esc
  // does: no half copy and no temporary file of an overwrite is left behind, and an
  // appended file gets back what it held.
  const ScopedExitHandler settleAtExit(viewer.process.Exits(), [&file] { file.Abandon(); });

  std::array<std::uint8_t, kSendBuffer> buffer{};
  file.SetTextBuf(buffer.data(), buffer.size());
  (void)file.IOResult();

  ShowBanner(viewer, name);
  const Copy copy = CopyLines(viewer, file);
  if (copy == Copy::kCancelled) {
    file.Abandon();
    (void)file.IOResult();
    DrawBars(viewer);
    DrawPage(viewer);
    return;
  }
  Finish(viewer, file, existed, copy == Copy::kFailed);
  DrawBars(viewer);
}

}  // namespace lectern
