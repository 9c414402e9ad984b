// The key decoder and the key tables built from terminfo.
//
// Input is cut into units by the grammar of what terminals send (CSI and SS3 sequences,
// the Linux console's "\E[[A", a sequence with an extra Esc in front for Alt, Esc and
// one byte) and each unit is looked up. Cutting first means a sequence the table does
// not know is dropped whole instead of leaking into the viewer as stray keys.
#include "platform/key_decoder.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <array>

#include "platform/key_codes.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace lectern {

namespace {

constexpr char kEsc = 0x1B;

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4).
std::uint8_t ScanFor(KeyId key, int modifier) {
  const int bits = modifier - 1;
  return lectern::ScanFor(key, (bits & 1) != 0, (bits & 4) != 0, (bits & 2) != 0);
}

// Standard and extended terminfo names of the cursor-block keys; the extended names
// add the modifier parameter as a suffix (kLFT5 is Ctrl-Left).
struct NamedKey {
  const char* plainCap;
  const char* shiftedName;
  KeyId key;
};
constexpr NamedKey kNamedKeys[] = {
    {"kcuu1", "kUP", kUp},   {"kcud1", "kDN", kDown}, {"kcuf1", "kRIT", kRight}, {"kcub1", "kLFT", kLeft},
    {"khome", "kHOM", kHome}, {"kend", "kEND", kEnd},  {"kpp", "kPRV", kPgUp},     {"knp", "kNXT", kPgDn},
    {"kich1", "kIC", kIns},  {"kdch1", "kDC", kDel},
};

// Keys whose xterm sequence ends in a letter: "\E[A", "\EOP", "\E[1;5A".
struct LetterKey {
  char final;
  KeyId key;
  bool csiPlain;  // the unmodified key is also sent as CSI (cursor keys), not only SS3
};
constexpr LetterKey kLetterKeys[] = {
    {'A', kUp, true},    {'B', kDown, true}, {'C', kRight, true}, {'D', kLeft, true}, {'H', kHome, true},
    {'F', kEnd, true},   {'P', kF1, false},  {'Q', kF2, false},   {'R', kF3, false},  {'S', kF4, false},
};

// Keys sent as "\E[n~" (vt220 numbering; 7 and 8 are rxvt's Home and End).
struct TildeKey {
  int number;
  KeyId key;
};
constexpr TildeKey kTildeKeys[] = {
    {1, kHome},  {2, kIns},   {3, kDel},   {4, kEnd},   {5, kPgUp},  {6, kPgDn},  {7, kHome},
    {8, kEnd},   {11, kF1},   {12, kF2},   {13, kF3},   {14, kF4},   {15, kF5},   {17, kF6},
    {18, kF7},   {19, kF8},   {20, kF9},   {21, kF10},  {23, kF11},  {24, kF12},
};

// "\E[25~".."\E[34~": the Linux console's Shift-F1..F8, rxvt's Shift-F3..F10 (rxvt's
// Shift-F1 and F2 send what F11 and F12 send).
constexpr int kShiftedFkeyNumbers[] = {25, 26, 28, 29, 31, 32, 33, 34};

class TableBuilder {
 public:
  void Add(std::string bytes, PcKey key) {
    if (bytes.size() < 2 || bytes[0] != kEsc) return;  // a single byte is a plain key
    table_.push_back({std::move(bytes), key});
  }
  void AddKey(std::string bytes, KeyId key, int modifier) {
    if (const std::uint8_t scan = ScanFor(key, modifier)) Add(std::move(bytes), Extended(scan));
  }
  void AddCap(const char* name, PcKey key) {
    const char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
    Add(s, key);
  }
  void AddCapKey(const char* name, KeyId key, int modifier) {
    if (const std::uint8_t scan = ScanFor(key, modifier)) AddCap(name, Extended(scan));
  }
  std::vector<KeySequence>& Table() { return table_; }

 private:
  std::vector<KeySequence> table_;
};

void AddTerminfoKeys(TableBuilder& b, KeyFamily family) {
  for (const NamedKey& k : kNamedKeys) {
    b.AddCapKey(k.plainCap, k.key, 1);
    b.AddCapKey(k.shiftedName, k.key, 2);
    for (int m = 3; m <= 8; ++m) b.AddCapKey((std::string(k.shiftedName) + std::to_string(m)).c_str(), k.key, m);
  }
  b.AddCap("kcbt", Extended(scan::kShiftTab));
  b.AddCap("kent", Plain(13));
  for (int n = 1; n <= 12; ++n) b.AddCapKey(("kf" + std::to_string(n)).c_str(), static_cast<KeyId>(kF1 + n - 1), 1);
  if (family == KeyFamily::kRxvt) {
    // rxvt's terminfo counts its shifted keys as F13..F20 starting at Shift-F3.
    for (int n = 13; n <= 20; ++n) b.AddCapKey(("kf" + std::to_string(n)).c_str(), static_cast<KeyId>(kF3 + n - 13), 2);
    return;
  }
  // xterm's numbering: F13..F24 are Shift-F1..F12, then Ctrl, Ctrl-Shift, Alt, Alt-Shift.
  constexpr int kGroupModifier[] = {1, 2, 5, 6, 3, 4};
  for (int n = 13; n <= 72; ++n) {
    const int group = (n - 1) / 12;
    b.AddCapKey(("kf" + std::to_string(n)).c_str(), static_cast<KeyId>(kF1 + (n - 1) % 12), kGroupModifier[group]);
  }
}

void AddFallbacks(TableBuilder& b, KeyFamily family) {
  const std::string csi = "\x1b[", ss3 = "\x1bO";
  for (const LetterKey& k : kLetterKeys) {
    if (k.csiPlain) b.AddKey(csi + k.final, k.key, 1);
    b.AddKey(ss3 + k.final, k.key, 1);
    for (int m = 2; m <= 8; ++m) {
      b.AddKey(csi + "1;" + std::to_string(m) + k.final, k.key, m);
      b.AddKey(ss3 + std::to_string(m) + k.final, k.key, m);  // xterm before 2006
    }
  }
  for (const TildeKey& k : kTildeKeys) {
    const std::string n = std::to_string(k.number);
    b.AddKey(csi + n + "~", k.key, 1);
    for (int m = 2; m <= 8; ++m) b.AddKey(csi + n + ";" + std::to_string(m) + "~", k.key, m);
    // rxvt marks modifiers by the final byte: $ Shift, ^ Ctrl, @ Ctrl-Shift.
    b.AddKey(csi + n + "$", k.key, 2);
    b.AddKey(csi + n + "^", k.key, 5);
    b.AddKey(csi + n + "@", k.key, 6);
  }
  for (int i = 0; i < 5; ++i) b.AddKey(csi + "[" + static_cast<char>('A' + i), static_cast<KeyId>(kF1 + i), 1);
  // rxvt: Shift-arrows as lower-case CSI, Ctrl-arrows as lower-case SS3.
  constexpr KeyId kArrows[] = {kUp, kDown, kRight, kLeft};
  for (int i = 0; i < 4; ++i) {
    b.AddKey(csi + static_cast<char>('a' + i), kArrows[i], 2);
    b.AddKey(ss3 + static_cast<char>('a' + i), kArrows[i], 5);
  }
  const KeyId firstShifted = family == KeyFamily::kRxvt ? kF3 : kF1;
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(kShiftedFkeyNumbers[i]);
    b.AddKey(csi + n + "~", static_cast<KeyId>(firstShifted + i), 2);
    b.AddKey(csi + n + "^", static_cast<KeyId>(firstShifted + i), 6);
  }
  b.Add(csi + "Z", Extended(scan::kShiftTab));
  b.Add(ss3 + "M", Plain(13));  // keypad Enter in application mode
}

// Alt sent as an Esc in front of the key's own sequence (rxvt, and xterm with
// metaSendsEscape for keys that have no modifier form).
void AddEscapePrefixed(TableBuilder& b) {
  const std::size_t count = b.Table().size();
  for (std::size_t i = 0; i < count; ++i) {
    const KeySequence seq = b.Table()[i];  // copy: Add may reallocate
    if (!seq.key.extended || seq.bytes.size() < 3 || (seq.bytes[1] != '[' && seq.bytes[1] != 'O')) continue;
    for (int key = 0; key < kKeyCount; ++key) {
      if (kPcCodes[key].plain == seq.key.code) {
        b.AddKey(std::string(1, kEsc) + seq.bytes, static_cast<KeyId>(key), 3);
        break;
      }
    }
  }
}

bool IsFinal(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || c == '$'; }

}  // namespace

KeyDecoder::KeyDecoder(const std::vector<KeySequence>& table) {
  // Only sequences that the grammar cuts out whole can ever be matched.
  for (const KeySequence& seq : table) {
    const Extent e = Measure(seq.bytes);
    if (e.scan == Scan::kComplete && e.length == seq.bytes.size()) table_.emplace(seq.bytes, seq.key);
  }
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
  if (introducer == kEsc && s.size() >= 3 && (s[2] == '[' || s[2] == 'O')) {
    const Extent inner = Measure(s.substr(1));
    if (inner.scan == Scan::kComplete) return {Scan::kComplete, inner.length + 1};
    if (inner.scan == Scan::kIncomplete) return inner;
    return {Scan::kBroken, inner.length + 1};
  }
  if (introducer == kEsc && s.size() == 2) return {Scan::kIncomplete, 0};  // Esc, then perhaps Alt + a sequence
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
    if (pending_[0] != kEsc) {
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
      case Scan::kComplete:
        TakeEscape(e.length);
        break;
      case Scan::kBroken:
        pending_.erase(0, e.length);
        break;
      case Scan::kIncomplete:
        if (!flush) return;
        // Time is up. Esc alone is the Esc key; Esc and one byte is Alt + that byte
        // ("\EO" is Alt-O); anything longer is the start of a sequence that never ended.
        if (pending_.size() <= 2) {
          TakeEscape(pending_.size());
        } else if (pending_[1] == kEsc) {
          Push(Plain(27));
          pending_.erase(0, 1);
        } else {
          pending_.clear();
        }
        break;
    }
  }
}

void KeyDecoder::TakeEscape(std::size_t length) {
  if (auto it = table_.find(std::string_view(pending_).substr(0, length)); it != table_.end()) {
    Push(it->second);
    pending_.erase(0, length);
    return;
  }
  if (length == 1) {
    Push(Plain(27));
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
      Push(Plain(27));
      pending_.erase(0, 1);
    }
    return;
  }
  pending_.erase(0, length);  // a sequence for a key the PC does not have
}

void KeyDecoder::TakeText() {
  const auto lead = static_cast<unsigned char>(pending_[0]);
  if (lead < 0x80) {
    // Backspace arrives as DEL; a line feed (Ctrl-J, or a terminal in nl mode) is Enter.
    const std::uint8_t code = lead == 127 ? 8 : lead == 10 ? 13 : lead;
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

std::vector<KeySequence> KeyTableFromTerminfo(KeyFamily family) {
  TableBuilder builder;
  AddTerminfoKeys(builder, family);
  AddFallbacks(builder, family);
  AddEscapePrefixed(builder);
  return std::move(builder.Table());
}

std::vector<KeySequence> KeyTableFor(const char* term) {
  TERMINAL* saved = cur_term;
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    if (cur_term != saved) set_curterm(saved);
    return {};
  }
  std::vector<KeySequence> table = KeyTableFromTerminfo(KeyFamilyOf(term));
  TERMINAL* mine = set_curterm(saved);
  if (mine != saved) del_curterm(mine);
  return table;
}

KeyFamily KeyFamilyOf(std::string_view term) {
  return term.starts_with("rxvt") ? KeyFamily::kRxvt : KeyFamily::kXterm;
}

}  // namespace lectern
