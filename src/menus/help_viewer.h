// The help viewer: the first lines of HELP.DOC in a framed panel until any key.
#pragma once

#include <cstddef>
#include <functional>

#include "text/short_string.h"
#include "viewer/viewer.h"

namespace lectern {

// Reads a help file line by line as a DOS text file is read: a line ends at CR LF, LF or
// a lone CR, Ctrl-Z ends the file, and a line keeps its first 255 characters (the rest
// is skipped). However long a line or large the file, it reads at most kReadLimit bytes
// in all, so a file without line ends is never read to its end.
class HelpLineReader {
 public:
  // Fills buffer with up to size bytes: the count, 0 at the end of the file, below 0 for
  // a failed read.
  using Source = std::function<long(char* buffer, std::size_t size)>;
  static constexpr std::size_t kReadLimit = 1 << 20;

  // readLimit: kReadLimit, or less where the bytes come from a test.
  explicit HelpLineReader(Source source, std::size_t readLimit = kReadLimit)
      : source_(std::move(source)), readLimit_(readLimit) {}

  enum class Result { kLine, kEnd, kError };
  // The next line into line; kEnd when the file (or the read limit) is at its end,
  // kError when a read failed (line is then left empty).
  [[nodiscard]] Result ReadLine(ShortString& line);

 private:
  // The next byte without taking it; -1 at the end, -2 after a failed read.
  int Peek();
  void Take() { ++pos_; }

  Source source_;
  std::size_t readLimit_;
  char buffer_[4096];
  std::size_t pos_ = 0, filled_ = 0;
  std::size_t total_ = 0;
  bool failed_ = false, ended_ = false;
};

// F1 and "H": the help panel, or "Cannot find HELP.DOC" on the status row when there is
// no help file or it cannot be opened now. Redraws the bars and the page afterwards.
void ShowHelp(Viewer& viewer);

}  // namespace lectern
