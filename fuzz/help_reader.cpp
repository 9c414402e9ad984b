// The help-file reader over arbitrary files, read in chunks of any size: the lines are
// those of a plain reading of the bytes (CR LF, LF or a lone CR ends a line, Ctrl-Z ends
// the file, a line keeps 255 characters), a failed read ends the reading, and a source
// that never ends is read no further than the reader's limit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "menus/help_viewer.h"

namespace {

using namespace lectern;

std::vector<std::string> PlainLines(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  bool open = false;  // a line has begun
  for (; i < size && data[i] != 0x1A; ++i) {
    open = true;
    if (data[i] == '\n' || data[i] == '\r') {
      if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    if (line.size() < 255) line += static_cast<char>(data[i]);
  }
  if (open) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk = 1 + data[0];
  // 0: the bytes; 1: a read fails after them; 2: the bytes over and over, up to a read
  // limit of a few buffers' worth (not a whole number of them), which takes the place of
  // the viewer's megabyte so that an endless source costs no more than another.
  const int mode = data[1] % 8 == 7 ? 2 : data[1] % 2;
  constexpr std::size_t kEndlessLimit = 3 * 4096 + 123;
  const std::size_t limit = mode == 2 ? kEndlessLimit : HelpLineReader::kReadLimit;
  data += 2;
  size -= 2;
  if (mode == 2 && size == 0) return 0;

  std::size_t offered = 0;
  bool failedOnce = false;
  HelpLineReader reader(
      [&](char* buffer, std::size_t room) -> long {
        if (mode == 2) {
          const std::size_t n = std::min(room, chunk);
          // The input's bytes from where the last read left them, a piece at a time.
          for (std::size_t done = 0; done < n;) {
            const std::size_t at = (offered + done) % size, piece = std::min(n - done, size - at);
            std::memcpy(buffer + done, data + at, piece);
            done += piece;
          }
          offered += n;
          return static_cast<long>(n);
        }
        if (offered >= size) {
          if (mode == 1) {
            failedOnce = true;
            return -1;
          }
          return 0;
        }
        const std::size_t n = std::min({room, chunk, size - offered});
        std::memcpy(buffer, data + offered, n);
        offered += n;
        return static_cast<long>(n);
      },
      limit);

  std::vector<std::string> lines;
  ShortString line;
  HelpLineReader::Result result;
  while ((result = reader.ReadLine(line)) == HelpLineReader::Result::kLine) {
    lines.push_back(line.str());
    if (lines.size() > limit + 1) std::abort();  // a line takes a byte at least
  }
  if (mode == 2) {
    // Endless: the limit ends it (or a Ctrl-Z before it), having asked for no more.
    if (result != HelpLineReader::Result::kEnd || offered > limit) std::abort();
    return 0;
  }
  const std::vector<std::string> plain = PlainLines(data, size);
  const bool ctrlZ = std::memchr(data, 0x1A, size) != nullptr;
  if (mode == 1 && failedOnce && !ctrlZ) {
    // The failure comes where the file would end: the lines before the last are whole.
    if (result != HelpLineReader::Result::kError || lines.size() > plain.size()) std::abort();
    for (std::size_t k = 0; k < lines.size(); ++k)
      if (lines[k] != plain[k]) std::abort();
    return 0;
  }
  if (result != HelpLineReader::Result::kEnd || lines != plain) std::abort();
  return 0;
}
