// The key decoder over arbitrary byte streams and time ticks. The input is a script: a
// byte 0xFE followed by one byte moves the clock on by that many milliseconds and ticks;
// every other byte is fed, in chunks cut at 0xFE. Whatever came in, once time has moved
// past the Esc wait nothing may stay pending.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/posix/key_decoder.h"
#include "host/posix/key_table.h"

namespace {

using namespace lectern;

// One decoder for each table, built once (building one costs more than decoding a short
// input) and reset for each input: with nothing pending and no key left, a reset decoder
// is a new one.
KeyDecoder& Decoder(std::uint8_t which) {
  static KeyDecoder decoders[] = {KeyDecoder(KeyTableFor("xterm-256color")), KeyDecoder(KeyTableFor("rxvt-unicode")),
                                  KeyDecoder(KeyTableFor("linux")), KeyDecoder(KeyTableFor("screen-256color"))};
  KeyDecoder& decoder = decoders[which % 4];
  decoder.Reset();
  while (decoder.HasKey()) (void)decoder.TakeKey();
  return decoder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  KeyDecoder& decoder = Decoder(data[0]);
  std::uint64_t now = 1000;
  std::size_t keys = 0;
  std::size_t i = 1;
  while (i < size) {
    if (data[i] == 0xFE) {
      now += i + 1 < size ? data[i + 1] : 0;
      decoder.Tick(now);
      i += 2;
    } else {
      std::size_t end = i;
      while (end < size && data[end] != 0xFE) ++end;
      decoder.Feed(std::string_view(reinterpret_cast<const char*>(data + i), end - i), now);
      i = end;
    }
    if (const auto deadline = decoder.NextDeadline(); deadline && *deadline > now + KeyDecoder::kEscapeTimeoutMs)
      std::abort();
    while (decoder.HasKey()) {
      (void)decoder.TakeKey();
      ++keys;
    }
  }
  decoder.Tick(now + KeyDecoder::kEscapeTimeoutMs);
  while (decoder.HasKey()) {
    (void)decoder.TakeKey();
    ++keys;
  }
  if (decoder.NextDeadline()) std::abort();  // bytes stuck after their time was up
  // No byte can make more than one key.
  if (keys > size) std::abort();
  return 0;
}
