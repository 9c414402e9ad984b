// The key tables: the sequences of the terminal whose terminfo entry is current, and
// the forms terminals send that terminfo does not list, each with its PC key.
#include "host/posix/key_table.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <array>
#include <string>

#include "host/posix/terminfo.h"
#include "pc/key_codes.h"

namespace lectern {

namespace {

constexpr char kEscByte = static_cast<char>(plain::kEsc);  // the Esc key's byte, which begins every sequence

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
    {"kcuu1", "kUP", kUp},    {"kcud1", "kDN", kDown}, {"kcuf1", "kRIT", kRight}, {"kcub1", "kLFT", kLeft},
    {"khome", "kHOM", kHome}, {"kend", "kEND", kEnd},  {"kpp", "kPRV", kPgUp},    {"knp", "kNXT", kPgDn},
    {"kich1", "kIC", kIns},   {"kdch1", "kDC", kDel},
};

// Keys whose xterm sequence ends in a letter: "\E[A", "\EOP", "\E[1;5A".
struct LetterKey {
  char final;
  KeyId key;
  bool csiPlain;  // the unmodified key is also sent as CSI (cursor keys), not only SS3
};
constexpr LetterKey kLetterKeys[] = {
    {'A', kUp, true},  {'B', kDown, true}, {'C', kRight, true}, {'D', kLeft, true}, {'H', kHome, true},
    {'F', kEnd, true}, {'P', kF1, false},  {'Q', kF2, false},   {'R', kF3, false},  {'S', kF4, false},
};

// Keys sent as "\E[n~" (vt220 numbering; 7 and 8 are rxvt's Home and End).
struct TildeKey {
  int number;
  KeyId key;
};
constexpr TildeKey kTildeKeys[] = {
    {1, kHome}, {2, kIns}, {3, kDel}, {4, kEnd}, {5, kPgUp}, {6, kPgDn}, {7, kHome}, {8, kEnd},  {11, kF1},  {12, kF2},
    {13, kF3},  {14, kF4}, {15, kF5}, {17, kF6}, {18, kF7},  {19, kF8},  {20, kF9},  {21, kF10}, {23, kF11}, {24, kF12},
};

// "\E[25~".."\E[34~": the Linux console's Shift-F1..F8, rxvt's Shift-F3..F10 (rxvt's
// Shift-F1 and F2 send what F11 and F12 send).
constexpr int kShiftedFkeyNumbers[] = {25, 26, 28, 29, 31, 32, 33, 34};

class TableBuilder {
 public:
  void Add(std::string bytes, PcKey key) {
    if (bytes.size() < 2 || bytes[0] != kEscByte) return;  // a single byte is a plain key
    table_.push_back({std::move(bytes), key});
  }
  void AddKey(std::string bytes, KeyId key, int modifier) {
    if (const std::uint8_t scan = ScanFor(key, modifier)) Add(std::move(bytes), Extended(scan));
  }
  void AddCap(const char* name, PcKey key) {
    if (const char* s = TerminfoString(name)) Add(s, key);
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
  b.AddCap("kent", Plain(plain::kEnter));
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
  b.Add(ss3 + "M", Plain(plain::kEnter));  // keypad Enter in application mode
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
        b.AddKey(std::string(1, kEscByte) + seq.bytes, static_cast<KeyId>(key), 3);
        break;
      }
    }
  }
}

}  // namespace

std::vector<KeySequence> KeyTableFromTerminfo(KeyFamily family) {
  TableBuilder builder;
  AddTerminfoKeys(builder, family);
  AddFallbacks(builder, family);
  AddEscapePrefixed(builder);
  return std::move(builder.Table());
}

std::vector<KeySequence> KeyTableFor(const char* term) {
  std::vector<KeySequence> table;
  WithTerminfoEntry(term, STDOUT_FILENO, [&] { table = KeyTableFromTerminfo(KeyFamilyOf(term)); });
  return table;
}

KeyFamily KeyFamilyOf(std::string_view term) { return term.starts_with("rxvt") ? KeyFamily::kRxvt : KeyFamily::kXterm; }

}  // namespace lectern
