// Sending text to a file through the text-file layer, with its 1,024-byte buffer.
#include "output/send_file.h"

#include <array>

#include "pc/text_file.h"
#include "screen/keyboard.h"
#include "viewer/bars.h"
#include "viewer/renderer.h"

namespace lectern {

using namespace std::string_view_literals;

namespace {

constexpr std::uint8_t kEsc = 27, kFormFeed = 12;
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
    case kFormFeed: return ' ';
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

// While a send runs, an end of the program (Ctrl-C, a signal) settles its file as Esc
// does: no half copy and no temporary file of an overwrite is left behind, and an
// appended file gets back what it held.
class AbandonAtExit {
 public:
  AbandonAtExit(Process& process, TextFile& file)
      : process_(process), id_(process.Exits().Install([&file] { file.Abandon(); })) {}
  ~AbandonAtExit() { process_.Exits().Remove(id_); }
  AbandonAtExit(const AbandonAtExit&) = delete;
  AbandonAtExit& operator=(const AbandonAtExit&) = delete;

 private:
  Process& process_;
  int id_;
};

}  // namespace

void SendToFile(Viewer& viewer, OutputState& output) {
  ViewState& state = viewer.state;
  ChooseOutputScope(viewer, output);
  if (viewer.PromptKey == kEsc) return;

  ShortString name = viewer.send.SendFileName;
  AskText(viewer, "Filename to send to: ", name);
  if (name.size() > kSendNameMax) name.resize(kSendNameMax);
  viewer.send.SendFileName = name;
  if (viewer.PromptKey == kEsc) {
    DrawBars(viewer);
    return;
  }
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
    viewer.windows.CursorOn();
    viewer.windows.MoveCursor(1, state.ScreenRows);
    DrawBars(viewer);
    ShortString question(" File already exists, <A>ppend or <O>verwrite ? (or Esc) ");
    question.push_back(viewer.send.ExistsChoice);
    question.push_back(' ');
    choice = ChoicePrompt(viewer, {.text = question,
                                   .answers = "AO",
                                   .attr = viewer.scheme.PromptAttr,
                                   .extended = ExtendedKeys::kIgnored,
                                   .after = AfterChoice::kKeepAttr,
                                   .escCancels = true});
    if (choice == kEsc) return;
    viewer.send.ExistsChoice = choice;
  }

  // An overwritten file is replaced only once the whole text is written, so that a
  // cancelled or failed send leaves it as it was.
  if (choice == 'A')
    file.Append();
  else
    file.Rewrite(Replace::kWhenClosed);
  if (file.IOResult() != dos::kOk) return ShowMessageWait(viewer, CannotCreate(name));
  const AbandonAtExit settleAtExit(viewer.process, file);

  std::array<std::uint8_t, kSendBuffer> buffer{};
  file.SetTextBuf(buffer.data(), buffer.size());
  (void)file.IOResult();

  ShortString banner(" . . . sending text to ");
  banner.Append(UpperCase(name));
  banner.push_back(' ');
  if (banner.size() > static_cast<std::size_t>(TextMemory::kColumns)) banner.resize(TextMemory::kColumns);
  viewer.screen.WriteAt(1, state.ScreenRows, viewer.scheme.PromptAttr, banner);

  const std::uint8_t pageBreak = viewer.manuscript.PageBreakChar();
  bool failed = false;
  for (int i = 0; i < 2 && !failed; ++i) {
    file.WriteLn();
    failed = file.IOResult() != dos::kOk;
  }
  const LineRange range = viewer.range;
  for (unsigned line = range.RangeFirst; !failed && line <= range.RangeLast; ++line) {
    const OutputLine out = FetchOutputLine(viewer, static_cast<std::uint16_t>(line));
    if (out.omit) continue;
    // Angle brackets stand around styled text only: a style-off code in front of all of
    // the line's own text closes nothing (lectern-bind puts one there to keep a line
    // that starts like "-C-" from being read as screen-only), and is written as nothing.
    std::size_t from = out.textStart;
    while (from < out.text.size() && IsStyleOff(out.text[from])) ++from;
    for (std::size_t i = 0; i < out.text.size() && !failed; ++i) {
      if (i >= out.textStart && i < from) continue;
      const std::uint8_t ch = Converted(out.text[i]);
      if (ch == pageBreak) continue;
      file.Write(ch);
      failed = file.IOResult() != dos::kOk;
    }
    file.WriteLn();
    if (file.IOResult() != dos::kOk) failed = true;
    if (viewer.console.KeyPressed() && viewer.keyboard.GetKey() == kEsc && !viewer.keyboard.ExtendedKey()) {
      file.Abandon();
      (void)file.IOResult();
      DrawBars(viewer);
      DrawPage(viewer);
      return;
    }
  }

  // The last of the text reaches the disk only at the flush; a failure there is as
  // real as one during the copy.
  if (!failed) {
    file.Flush();
    failed = file.IOResult() != dos::kOk;
  }
  if (failed) {
    // A file that was there before gets back what it held; a new one keeps what was
    // written before the failure. The file is settled before the message waits.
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
  DrawBars(viewer);
}

}  // namespace lectern
