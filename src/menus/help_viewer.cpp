// The help panel: HELP.DOC read through plain file I/O (no more than one screen of it),
// labels up to the first colon in yellow, every line kept inside the frame.
#include "menus/help_viewer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "menus/main_menu.h"
#include "viewer/bars.h"
#include "viewer/renderer.h"

namespace lectern {

namespace {

constexpr int kCtrlZ = 26;
constexpr int kEndOfFile = -1, kReadFailed = -2;
constexpr std::uint8_t kYellow = 14;
// Help lines are written from column 2 and cut at column 79, inside the frame.
constexpr int kFirstColumn = 2, kLastColumn = TextMemory::kColumns - 1;

constexpr const char* kNoHelp = "Cannot find HELP.DOC";

// An open help file, closed when it goes out of scope; a close that fails is ignored.
class HelpFile {
 public:
  explicit HelpFile(const std::string& path) {
    // Non-blocking, so that a FIFO put in the file's place cannot hang the viewer; only
    // a regular file is read.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~HelpFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  HelpFile(const HelpFile&) = delete;
  HelpFile& operator=(const HelpFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  long Read(char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
  }

 private:
  int fd_ = -1;
};

// text cut to the cells from column to the panel's last column.
ShortString FitFrom(const ShortString& text, int column) {
  ShortString cut = text;
  cut.resize(std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::max(0, kLastColumn - column + 1))));
  return cut;
}

// One help line in row: the label up to and including the first colon in yellow, the
// rest in the panel's foreground.
void WriteHelpLine(Viewer& viewer, int row, ShortString line, const PanelColour& panel) {
  int column = kFirstColumn;
  const std::size_t colon = line.view().find(':');
  if (colon != std::string_view::npos) {
    const std::size_t p = colon + 1;
    ShortString label = line;
    label.resize(p);
    viewer.screen.WriteAt(column, row, MakeAttr(kYellow, panel.background), FitFrom(label, column));
    line.erase(0, p);
    column += static_cast<int>(p);
  }
  if (column <= kLastColumn)
    viewer.screen.WriteAt(column, row, MakeAttr(panel.foreground, panel.background), FitFrom(line, column));
}

}  // namespace

int HelpLineReader::Peek() {
  if (failed_) return kReadFailed;
  if (pos_ < filled_) return static_cast<std::uint8_t>(buffer_[pos_]);
  if (ended_ || total_ >= readLimit_) return kEndOfFile;
  const long got = source_(buffer_, std::min(sizeof buffer_, readLimit_ - total_));
  if (got < 0) {
    failed_ = true;
    return kReadFailed;
  }
  if (got == 0) {
    ended_ = true;
    return kEndOfFile;
  }
  pos_ = 0;
  filled_ = static_cast<std::size_t>(std::min<long>(got, static_cast<long>(sizeof buffer_)));
  total_ += filled_;
  return static_cast<std::uint8_t>(buffer_[pos_]);
}

HelpLineReader::Result HelpLineReader::ReadLine(ShortString& line) {
  line.clear();
  int c = Peek();
  if (c == kReadFailed) return Result::kError;
  if (c == kEndOfFile || c == kCtrlZ) return Result::kEnd;
  for (;;) {
    c = Peek();
    if (c == kReadFailed) {
      line.clear();
      return Result::kError;
    }
    if (c == kEndOfFile || c == kCtrlZ) return Result::kLine;
    Take();
    if (c == '\n') return Result::kLine;
    if (c == '\r') {
      if (Peek() == '\n') Take();
      return Result::kLine;
    }
    line.push_back(static_cast<std::uint8_t>(c));  // past 255 characters the rest is dropped
  }
}

void ShowHelp(Viewer& viewer) {
  if (!viewer.state.HelpAvailable) {
    ShowMessageWait(viewer, kNoHelp);
    return;
  }
  const PanelColour panel = PanelColours(viewer);
  const int rows = viewer.state.ScreenRows;
  {
    HelpFile file(viewer.state.HelpPath);
    if (!file.IsOpen()) {
      ShowMessageWait(viewer, kNoHelp);
      return;
    }
    viewer.windows.FillRect(1, 1, TextMemory::kColumns, rows, panel.foreground, panel.background, ' ');
    viewer.screen.DrawBox(1, 1, TextMemory::kColumns, rows, panel.foreground, panel.background, 1);
    WriteCentred(viewer, 1, TextMemory::kColumns, 1, MakeAttr(kYellow, panel.background), " Help ");

    // Rows 3 to ScreenRows - 2 hold the lines; one row stays empty above and below them.
    // A failed read keeps the lines shown so far.
    HelpLineReader reader([&file](char* buffer, std::size_t size) { return file.Read(buffer, size); });
    ShortString line;
    for (int n = 1; n <= rows - 4; ++n) {
      if (reader.ReadLine(line) != HelpLineReader::Result::kLine) break;
      WriteHelpLine(viewer, n + 2, line, panel);
    }
  }  // the file is closed before the key is awaited

  WriteCentred(viewer, 1, TextMemory::kColumns, rows, MakeAttr(kYellow, panel.background), " Press any key ");
  (void)viewer.keyboard.GetKey();
  DrawBars(viewer);
  DrawPage(viewer);
}

}  // namespace lectern
