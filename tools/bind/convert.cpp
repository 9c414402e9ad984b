/*
 * Runs the whole buffer through iconv in output pieces of 64 KiB and gathers the UTF-8 in a second
 * vector. That vector replaces the caller's bytes only on success, so a failed conversion leaves
 * them as they were.
 */
#include "bind/convert.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace lectern::bind {

std::optional<ConvertFailure> ConvertToUtf8(const std::string& charset, std::vector<std::uint8_t>& bytes,
                                            std::size_t most) {
  iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return ConvertFailure{true, 0, std::strerror(errno)};
  std::vector<std::uint8_t> out;
  std::optional<ConvertFailure> failure;
  char* in = reinterpret_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char buffer[1 << 16];
  // One pass over the input, then one with no input to flush any shift state.
  for (bool flushing = false;;) {
    char* to = buffer;
    std::size_t toLeft = sizeof buffer;
    std::size_t done = flushing ? ::iconv(cd, nullptr, nullptr, &to, &toLeft) : ::iconv(cd, &in, &inLeft, &to, &toLeft);
    int error = done == static_cast<std::size_t>(-1) ? errno : 0;
    out.insert(out.end(), buffer, to);
    if (out.size() > most) {
      // iconv has moved in past what it consumed, so the size less inLeft is the offset of the
      // next unconverted byte.
      failure = ConvertFailure{false, bytes.size() - inLeft, "too large"};
      break;
    }
    // A full buffer is no failure: its bytes are already in out, so the same step resumes with the
    // buffer empty.
    if (error == E2BIG) continue;
    if (error != 0) {
      failure = ConvertFailure{false, bytes.size() - inLeft,
                               error == EINVAL ? "the text ends inside a character" : std::strerror(error)};
      break;
    }
    if (flushing) break;
    flushing = true;
  }
  ::iconv_close(cd);
  if (!failure) bytes = std::move(out);
  return failure;
}

}  // namespace lectern::bind
