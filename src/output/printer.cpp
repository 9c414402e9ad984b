// Printing on an HP (PCL) or Epson (ESC/P) compatible printer through the printer port.
#include "output/printer.h"

#include <array>
#include <string>

#include "pc/printer_port.h"
#include "screen/keyboard.h"
#include "viewer/bars.h"
#include "viewer/navigation.h"

namespace lectern {

using namespace std::string_view_literals;

namespace {

constexpr std::uint8_t kBell = 7, kTab = 9, kFormFeed = 12, kCr = 13;
constexpr int kDefaultPageLength = 66;
constexpr int kShortestPage = 13, kLongestPage = 199;
// A page: the header line and five empty lines, the text, and six blank lines at the
// foot, so the text takes the page length less 12 lines.
constexpr int kHeaderAndFoot = 12;
constexpr int kFoot = 6;
constexpr int kPageNumberField = 73;
constexpr std::size_t kPageLengthChars = 8;  // what the number conversion reads of an answer
constexpr int kJobWaitMs = 50;               // between looks at a print command that has not ended

enum class PrinterKind : std::uint8_t { kHp, kEpson };

// Sequences for the style codes, in the order underline on, underline off, bold off,
// bold on, italic on, italic off.
struct PrinterCodes {
  std::array<std::string_view, 6> styles;
};

constexpr PrinterCodes kHpCodes{{"\x1B&dD"sv, "\x1B&d@"sv, "\x1B(s0B"sv, "\x1B(s5B"sv, "\x1B(s1S"sv, "\x1B(s0S"sv}};
constexpr PrinterCodes kEpsonCodes{{"\x1B-\x01"sv, "\x1B-\x00"sv, "\033F"sv, "\033E"sv, "\0334"sv, "\0335"sv}};

// Index into PrinterCodes::styles, or -1 for a code that is not a style code.
constexpr int StyleIndex(std::uint8_t ch) {
  switch (ch) {
    case image::kUnderlineOn: return 0;
    case image::kUnderlineOff: return 1;
    case image::kBoldOff: return 2;
    case image::kBoldOn: return 3;
    case image::kItalicOn: return 4;
    case image::kItalicOff: return 5;
    default: return -1;
  }
}

// The box-drawing characters that the alternative line drawing replaces; 0 for a code
// that goes out as it is (the upward and downward T-pieces and the mixed single and
// double pieces among them).
constexpr std::array<std::uint8_t, 256> kAltLines = [] {
  std::array<std::uint8_t, 256> table{};
  for (const std::uint8_t c : {0xC4, 0xCD}) table[c] = '-';
  for (const std::uint8_t c : {0xB3, 0xBA}) table[c] = '|';
  for (const std::uint8_t c : {0xDA, 0xBF, 0xC0, 0xD9, 0xC9, 0xBB, 0xC8, 0xBC, 0xC3, 0xB4, 0xCC, 0xB9, 0xC5, 0xCE})
    table[c] = '+';
  return table;
}();

void PrinterNotReady(Viewer& viewer) {
  viewer.console.WriteChar(kBell);
  ShowMessageWait(viewer, "Printer not ready");
}

void ShowBanner(Viewer& viewer) {
  viewer.screen.WriteAt(1, viewer.state.ScreenRows, MakeAttr(14, 1), "  PRINTING (press Esc to cancel)  ");
}

// One print, from the set-up sequence to the last line end.
class PrintJob {
 public:
  PrintJob(Viewer& viewer, OutputState& output, PrinterPort& port, const PrinterCodes& codes, int pageLength,
           bool pause)
      : viewer_(viewer), output_(output), port_(port), codes_(codes), pageLength_(pageLength), pause_(pause) {}

  void Run(PrinterKind kind) {
    if (kind == PrinterKind::kEpson) {
      port_.Write("\033C"sv);
      Send(static_cast<std::uint8_t>(pageLength_));
    }
    PageHeader();
    const LineRange range = viewer_.range;
    for (unsigned line = range.RangeFirst; line <= range.RangeLast; ++line) {
      if (viewer_.console.KeyPressed() && viewer_.keyboard.GetKey() == plain::kEsc) {
        DrawBars(viewer_);
        return;
      }
      if (linesOnPage_ == pageLength_ - kHeaderAndFoot && !PageBreak()) return;
      const OutputLine out = FetchOutputLine(viewer_, static_cast<std::uint16_t>(line));
      if (out.omit) continue;
      for (std::size_t i = 0; i < out.text.size(); ++i)
        if (!PrintChar(out.text[i], line)) return;
      (void)PrintChar(kCr, line);
      ++linesOnPage_;
    }
    if (!output_.MarkedScope)
      for (int i = linesOnPage_ + 1; i <= pageLength_ - kFoot; ++i) LineEnd();
    DrawBars(viewer_);
  }

 private:
  void Send(std::uint8_t ch) { port_.Write(std::string_view(reinterpret_cast<const char*>(&ch), 1)); }
  void LineEnd() { port_.Write("\r\n"sv); }

  // false when the reader stops the print at a page break.
  bool PrintChar(std::uint8_t ch, unsigned line) {
    if (const int style = StyleIndex(ch); style >= 0) {
      port_.Write(codes_.styles[static_cast<std::size_t>(style)]);
    } else if (ch == kCr) {
      LineEnd();
    } else if (ch == kTab) {
      port_.Write("        "sv);
    } else if (kAltLines[ch] != 0) {
      Send(output_.print.UseAltLines ? kAltLines[ch] : ch);
    } else if (ch == viewer_.manuscript.PageBreakChar()) {
      // No empty page, and no break just before the first section: that section starts
      // a page of its own anyway.
      const int beforeFirstSection = static_cast<int>(viewer_.manuscript.SectionStart(1)) - 1;
      if (linesOnPage_ != 0 && static_cast<int>(line) != beforeFirstSection) return PageBreak();
    } else if (ch == kFormFeed) {
      return PageBreak();
    } else {
      Send(ch);
    }
    return true;
  }

  bool PageBreak() {
    Send(kFormFeed);
    // The page reaches the printer now, before the reader is asked about the next one.
    port_.HandOn();
    ++pageNumber_;
    if (pause_) {
      AskYesNo(viewer_, "Continue with next page", output_.print.ContinuePages);
      if (!output_.print.ContinuePages) return false;
      ShowBanner(viewer_);
    }
    PageHeader();
    linesOnPage_ = 0;
    return true;
  }

  void PageHeader() {
    ShortString header = NumberText(pageNumber_, kPageNumberField);
    header.push_back('.');
    port_.Write(header.view());
    for (int i = 0; i < 6; ++i) LineEnd();
  }

  Viewer& viewer_;
  OutputState& output_;
  PrinterPort& port_;
  const PrinterCodes& codes_;
  int pageLength_;
  bool pause_;
  unsigned pageNumber_ = 1;
  int linesOnPage_ = 0;
};

}  // namespace

std::optional<int> ParseWholeNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  long value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * base + digit;
    // Hexadecimal digits may fill all 16 bits, as the run-time reads them.
    if (value > (base == 16 ? 0xFFFF : 32768)) return std::nullopt;
  }
  if (base == 16 && value > 0x7FFF) value -= 0x10000;
  if (negative) value = -value;
  if (value > 32767 || value < -32768) return std::nullopt;
  return static_cast<int>(value);
}

void AskYesNo(Viewer& viewer, const ShortString& question, bool& value) {
  ShortString text(" ");
  text.Append(question);
  text.Append(" ? (Y/N) "sv);
  text.Append(value ? "Y "sv : "N "sv);
  const std::uint8_t answer = ChoicePrompt(viewer, {.text = text,
                                                    .answers = "YN",
                                                    .attr = viewer.scheme.PromptAttr,
                                                    .extended = ExtendedKeys::kIgnored,
                                                    .after = AfterChoice::kNormalAttr,
                                                    .escCancels = false});
  value = answer == 'Y';
}

void PrintText(Viewer& viewer, OutputState& output) {
  PrinterPort* port = viewer.services.printer;
  bool pause = false;
  if (port == nullptr || !port->Ready()) return PrinterNotReady(viewer);

  const std::uint8_t kindAnswer =
      ChoicePrompt(viewer, {.text = " <H>ewlett Packard laser compatible or <E>pson dot matrix compatible ? E ",
                            .answers = "EH",
                            .attr = viewer.scheme.PromptAttr,
                            .extended = ExtendedKeys::kIgnored,
                            .after = AfterChoice::kKeepAttr,
                            .escCancels = true});
  if (kindAnswer == plain::kEsc) return;
  const PrinterKind kind = kindAnswer == 'H' ? PrinterKind::kHp : PrinterKind::kEpson;
  const PrinterCodes& codes = kind == PrinterKind::kHp ? kHpCodes : kEpsonCodes;

  int pageLength = kDefaultPageLength;
  for (;;) {
    pageLength = kDefaultPageLength;
    ChooseOutputScope(viewer, output);
    if (viewer.PromptKey == plain::kEsc) return;
    ShortString answer = NumberText(static_cast<unsigned>(pageLength), 0);
    AskText(viewer, "Printing page length: ", answer);
    if (viewer.PromptKey == plain::kEsc) return;
    if (answer.size() > kPageLengthChars) answer.resize(kPageLengthChars);
    const std::optional<int> number = ParseWholeNumber(answer.view());
    if (number && *number >= kShortestPage && *number <= kLongestPage) {
      pageLength = *number;
      break;
    }
  }
  DrawBars(viewer);
  AskYesNo(viewer, "Pause after each page", pause);
  AskYesNo(viewer, "Use alternative line drawing characters", output.print.UseAltLines);
  ShowBanner(viewer);

  if (!port->OpenJob()) return PrinterNotReady(viewer);
  // While the job is open, an end of the program (Ctrl-C, a signal, a hang-up) gives it up
  // as Esc gives up a print command: the command is stopped and waited for, so that it
  // neither outlives the viewer nor reads an end of input and prints a cut-short job as a
  // whole one.
  const ScopedExitHandler giveUpAtExit(viewer.process.Exits(), [port] {
    port->Cancel();
    (void)port->CloseJob();
  });
  PrintJob(viewer, output, *port, codes, pageLength, pause).Run(kind);
  // A print command that does not end (a spooler that hangs) is waited for under the
  // banner, and Esc gives it up.
  port->EndInput();
  bool cancelled = false;
  if (port->Running()) {
    ShowBanner(viewer);
    while (!cancelled && port->Running()) {
      if (viewer.console.KeyPressed() && viewer.keyboard.GetKey() == plain::kEsc) {
        port->Cancel();
        cancelled = true;
      } else {
        viewer.console.Delay(kJobWaitMs);
      }
    }
    DrawBars(viewer);
  }
  // The job's end is where a print command or a device tells whether the print got
  // through: a spooler with no printer to send to fails only there.
  if (!port->CloseJob() && !cancelled) {
    viewer.console.WriteChar(kBell);
    ShowMessageWait(viewer, "Printing failed");
  }
}

}  // namespace lectern
