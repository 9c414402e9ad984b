// The key decoder.
//
// Input is cut into units by the grammar of what terminals send (CSI and SS3 sequences,
// the Linux console's "\E[[A", a sequence with an extra Esc in front for Alt, Esc and
// one byte) and each unit is looked up. Cutting first means a sequence the table does
// not know is dropped whole instead of leaking into the viewer as stray keys.
#include "host/posix/key_decoder.h"

#include <algorithm>

#include "text/cp437.h"
#include "text/utf8.h"

namespace lectern {

namespace {

// The Esc key's byte, which also begins every sequence a terminal sends.
bool IsEsc(char c) { return static_cast<std::uint8_t>(c) == plain::kEsc; }

bool IsFinal(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || c == '$'; }

}  // namespace

KeyDecoder::KeyDecoder(const std::vector<KeySequence>& table) {
  // Only sequences that the grammar cuts out whole can ever be matched. Kept in order of
  // their bytes for lookup, the first of equal sequences winning: a flat table takes a
  // third of the memory of a tree of its thousand entries, for the whole session.
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < table.size(); ++i) {
    const Extent e = Measure(table[i].bytes);
    if (e.scan == Scan::kComplete && e.length == table[i].bytes.size()) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&table](std::uint32_t a, std::uint32_t b) {
    const int c = table[a].bytes.compare(table[b].bytes);
    return c < 0 || (c == 0 && a < b);
  });
  table_.reserve(order.size());
  for (const std::uint32_t i : order)
    if (table_.empty() || table_.back().bytes != table[i].bytes) table_.push_back(table[i]);
  table_.shrink_to_fit();
}

KeyDecoder::Extent KeyDecoder::Measure(std::string_view s) {
  if (s.size() < 2) return {Scan::kIncomplete, 0};
  const char introducer = s[1];
  if (introducer == '[') {
    if (s.size() >= 3 && s[2] == '[') {  // Linux console F1..F5: "\E[[A"
      if (s.size() < 4) return {Scan::kIncomplete, 0};
      return IsFinal(static_cast<unsigned char>(s[3])) ? Extent{Scan::kComplete, 4} : Extent{Scan::kBroken, 3};
    }
    for (std::size_t i = 2; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (IsFinal(c)) return {Scan::kComplete, i + 1};
      if (c < 0x20 || c > 0x3F) return {Scan::kBroken, i};  // parameter and intermediate bytes only
    }
    return {Scan::kIncomplete, 0};
  }
  if (introducer == 'O') {
    for (std::size_t i = 2; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x40 && c <= 0x7E) return {Scan::kComplete, i + 1};
      if (c < 0x30 || c > 0x3B) return {Scan::kBroken, i};  // digits and ';' only
    }
    return {Scan::kIncomplete, 0};
  }
  if (IsEsc(introducer) && s.size() >= 3 && (s[2] == '[' || s[2] == 'O')) {
    const Extent inner = Measure(s.substr(1));
    if (inner.scan == Scan::kComplete) return {Scan::kComplete, inner.length + 1};
    if (inner.scan == Scan::kIncomplete) return inner;
    return {Scan::kBroken, inner.length + 1};
  }
  if (IsEsc(introducer) && s.size() == 2) return {Scan::kIncomplete, 0};  // Esc, then perhaps Alt + a sequence
  return {Scan::kComplete, 2};
}

void KeyDecoder::Feed(std::string_view bytes, std::uint64_t nowMs) {
  Tick(nowMs);
  pending_.append(bytes);
  lastInputMs_ = nowMs;
  Process(false);
}

void KeyDecoder::Tick(std::uint64_t nowMs) {
  if (!pending_.empty() && nowMs >= lastInputMs_ + kEscapeTimeoutMs) Process(true);
}

std::optional<std::uint64_t> KeyDecoder::NextDeadline() const {
  if (pending_.empty()) return std::nullopt;
  return lastInputMs_ + kEscapeTimeoutMs;
}

PcKey KeyDecoder::TakeKey() {
  const PcKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Reset() { pending_.clear(); }

void KeyDecoder::Process(bool flush) {
  while (!pending_.empty()) {
    if (!IsEsc(pending_[0])) {
      const std::size_t before = pending_.size();
      TakeText();
      if (pending_.size() == before) {  // an unfinished UTF-8 character
        if (!flush) return;
        pending_.erase(0, 1);
      }
      continue;
    }
    const Extent e = Measure(pending_);
    switch (e.scan) {
      case Scan::kComplete: TakeEscape(e.length); break;
      case Scan::kBroken: pending_.erase(0, e.length); break;
      case Scan::kIncomplete:
        if (!flush) return;
        // Time is up. Esc alone is the Esc key; Esc and one byte is Alt + that byte
        // ("\EO" is Alt-O); anything longer is the start of a sequence that never ended.
        if (pending_.size() <= 2) {
          TakeEscape(pending_.size());
        } else if (IsEsc(pending_[1])) {
          Push(Plain(plain::kEsc));
          pending_.erase(0, 1);
        } else {
          pending_.clear();
        }
        break;
    }
  }
}

void KeyDecoder::TakeEscape(std::size_t length) {
  const std::string_view unit = std::string_view(pending_).substr(0, length);
  const auto it = std::lower_bound(table_.begin(), table_.end(), unit,
                                   [](const KeySequence& seq, std::string_view bytes) { return seq.bytes < bytes; });
  if (it != table_.end() && it->bytes == unit) {
    Push(it->key);
    pending_.erase(0, length);
    return;
  }
  if (length == 1) {
    Push(Plain(plain::kEsc));
    pending_.erase(0, 1);
    return;
  }
  if (length == 2) {
    const char c = pending_[1];
    if (const std::uint8_t alt = AltLetterScan(c)) {
      Push(Extended(alt));
      pending_.erase(0, 2);
    } else if (c >= '0' && c <= '9') {
      Push(Extended(static_cast<std::uint8_t>(c == '0' ? scan::kAlt1 + 9 : scan::kAlt1 + (c - '1'))));
      pending_.erase(0, 2);
    } else {
      // Alt with a key the PC has no Alt code for: the Esc stands alone and the byte
      // is read again as the key it is.
      Push(Plain(plain::kEsc));
      pending_.erase(0, 1);
    }
    return;
  }
  pending_.erase(0, length);  // a sequence for a key the PC does not have
}

void KeyDecoder::TakeText() {
  const auto lead = static_cast<unsigned char>(pending_[0]);
  if (lead < 0x80) {
    // Backspace arrives as DEL. A line feed is Ctrl-J, code 10 as on a PC keyboard, not
    // Enter: the terminal is in raw mode, so Enter arrives as its own carriage return.
    const std::uint8_t code = lead == 127 ? 8 : lead;
    Push(Plain(code));
    pending_.erase(0, 1);
    return;
  }
  // A character whose last bytes have not arrived yet stays pending; Process decides
  // when to give up on it.
  if (pending_.size() < Utf8SequenceLength(lead)) {
    bool continued = true;
    for (std::size_t i = 1; i < pending_.size(); ++i) continued = continued && (pending_[i] & 0xC0) == 0x80;
    if (continued) return;
  }
  // A byte that cannot start a character, or a broken, overlong or surrogate one, is
  // dropped a byte at a time, keeping whatever follows.
  std::size_t used = 0;
  char32_t cp = 0;
  const bool valid = DecodeUtf8(pending_, used, cp);
  pending_.erase(0, used);
  if (!valid) return;
  // A typed glyph that code page 437 keeps among its control codes (a heart is 3, a
  // left arrow 27) would act as Ctrl-C or Esc: such characters are not typeable.
  if (const auto code = cp437::FromUnicode(cp); code && *code >= 32 && *code != 127) Push(Plain(*code));
}

}  // namespace lectern
