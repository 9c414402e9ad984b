// The key decoder against the bytes real terminals send, and the Esc timing.
#include "host/posix/key_decoder.h"
#include "host/posix/key_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace lectern {
namespace {

// Keys as text, so that a failure reads "Ext(0x48) Plain(13)".
std::string Names(const std::vector<PcKey>& keys) {
  std::string out;
  for (const PcKey& key : keys) {
    char text[16];
    std::snprintf(text, sizeof text, key.extended ? "Ext(0x%02X)" : "Plain(%u)", key.code);
    out += (out.empty() ? "" : " ") + std::string(text);
  }
  return out;
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1B)
      out += "\\E";
    else if (c < 0x20 || c >= 0x7F)
      out += "\\x" + std::to_string(c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

const std::vector<KeySequence>& TableOf(const std::string& term) {
  static std::map<std::string, std::vector<KeySequence>> cache;
  auto it = cache.find(term);
  if (it == cache.end()) it = cache.emplace(term, KeyTableFor(term.c_str())).first;
  return it->second;
}

// Feeds bytes in one read, lets the Esc time run out, and collects the keys.
std::vector<PcKey> Decode(const std::string& term, std::string_view bytes) {
  KeyDecoder decoder(TableOf(term));
  decoder.Feed(bytes, 1000);
  decoder.Tick(1000 + KeyDecoder::kEscapeTimeoutMs);
  std::vector<PcKey> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

struct Case {
  const char* term;
  std::string bytes;
  std::vector<PcKey> keys;
};

const PcKey kEscKey = Plain(plain::kEsc);

// One row per sequence a terminal sends (as measured on xterm, tmux, rxvt-unicode and
// read from the Linux console's keymaps), and what the viewer must see.
const Case kCases[] = {
    // xterm, cursor keys in both modes, and the block above them.
    {"xterm-256color", "\x1b[A", {Extended(scan::kUp)}},
    {"xterm-256color", "\x1bOA", {Extended(scan::kUp)}},
    {"xterm-256color", "\x1b[B", {Extended(scan::kDown)}},
    {"xterm-256color", "\x1b[C", {Extended(scan::kRight)}},
    {"xterm-256color", "\x1b[D", {Extended(scan::kLeft)}},
    {"xterm-256color", "\x1b[H", {Extended(scan::kHome)}},
    {"xterm-256color", "\x1bOF", {Extended(scan::kEnd)}},
    {"xterm-256color", "\x1b[5~", {Extended(scan::kPgUp)}},
    {"xterm-256color", "\x1b[6~", {Extended(scan::kPgDn)}},
    {"xterm-256color", "\x1b[2~", {Extended(scan::kIns)}},
    {"xterm-256color", "\x1b[3~", {Extended(scan::kDel)}},
    {"xterm-256color", "\x1b[Z", {Extended(scan::kShiftTab)}},
    {"xterm-256color", "\x1b[1;5D", {Extended(scan::kCtrlLeft)}},
    {"xterm-256color", "\x1b[1;5C", {Extended(scan::kCtrlRight)}},
    {"xterm-256color", "\x1b[5;5~", {Extended(scan::kCtrlPgUp)}},
    {"xterm-256color", "\x1b[6;5~", {Extended(scan::kCtrlPgDn)}},
    {"xterm-256color", "\x1b[1;2A", {Extended(scan::kUp)}},
    {"xterm-256color", "\x1b[1;5H", {Extended(scan::kCtrlHome)}},
    {"xterm-256color", "\x1b[1;5F", {Extended(scan::kCtrlEnd)}},
    // xterm function keys, plain and with Shift, Ctrl, Alt.
    {"xterm-256color", "\x1bOP", {Extended(scan::kF1)}},
    {"xterm-256color", "\x1bOS", {Extended(scan::kF1 + 3)}},
    {"xterm-256color", "\x1b[15~", {Extended(scan::kF1 + 4)}},
    {"xterm-256color", "\x1b[21~", {Extended(scan::kF10)}},
    {"xterm-256color", "\x1b[23~", {Extended(scan::kF11)}},
    {"xterm-256color", "\x1b[24~", {Extended(scan::kF12)}},
    {"xterm-256color", "\x1b[1;2P", {Extended(scan::kShiftF1)}},
    {"xterm-256color", "\x1b[21;2~", {Extended(scan::kShiftF1 + 9)}},
    {"xterm-256color", "\x1b[1;5P", {Extended(scan::kCtrlF1)}},
    {"xterm-256color", "\x1b[21;5~", {Extended(scan::kCtrlF1 + 9)}},
    {"xterm-256color", "\x1b[1;3P", {Extended(scan::kAltF1)}},
    {"xterm-256color", "\x1b[21;3~", {Extended(scan::kAltF1 + 9)}},
    {"xterm-256color", "\x1b[1;6P", {Extended(scan::kCtrlF1)}},  // Ctrl-Shift reads as Ctrl
    // Alt-letters and digits with metaSendsEscape; plain control keys.
    {"xterm-256color", "\033c", {Extended(scan::kAltC)}},
    {"xterm-256color", "\033X", {Extended(scan::kAltX)}},
    {"xterm-256color", "\x1bO", {Extended(scan::kAltO)}},  // nothing followed: Alt-O, not SS3
    {"xterm-256color", "\0331", {Extended(scan::kAlt1)}},
    {"xterm-256color", "\0330", {Extended(scan::kAlt1 + 9)}},
    {"xterm-256color", "\x1b", {kEscKey}},
    {"xterm-256color", "\x7f", {Plain(plain::kBackspace)}},
    {"xterm-256color", "\x08", {Plain(plain::kBackspace)}},
    {"xterm-256color", "\r", {Plain(plain::kEnter)}},
    {"xterm-256color", "\n", {Plain(plain::kCtrlJ)}},  // Ctrl-J, not Enter
    {"xterm-256color",
     "\x03\x13\x0c\x11",
     {Plain(plain::kCtrlC), Plain(plain::kCtrlS), Plain(plain::kCtrlL), Plain(17)}},
    {"xterm-256color", "\t", {Plain(plain::kTab)}},
    // Several keys in one read, and keys after the Esc key.
    {"xterm-256color", "q\x1b[6~a", {Plain('q'), Extended(scan::kPgDn), Plain('a')}},
    {"xterm-256color", "\x1b\x1b", {kEscKey, kEscKey}},
    {"xterm-256color", "\x1b\r", {kEscKey, Plain(plain::kEnter)}},
    {"xterm-256color", "\x1b;", {kEscKey, Plain(';')}},
    // UTF-8 text becomes code page 437; what it cannot show is dropped.
    {"xterm-256color", "\xc3\xa9", {Plain(0x82)}},                   // e acute
    {"xterm-256color", "\xe2\x94\x80", {Plain(0xC4)}},               // box drawing horizontal
    {"xterm-256color", "a\xe2\x82\xacz", {Plain('a'), Plain('z')}},  // the euro sign
    {"xterm-256color", "\xe2\x99\xa5", {}},                          // a heart would be Ctrl-C
    {"xterm-256color", "\xc3(", {Plain('(')}},                       // broken character
    {"xterm-256color", "\xc0\xaf", {}},                              // overlong
    {"xterm-256color", "\xe2\x94", {}},                              // cut short
    {"xterm-256color", "\xf0\x9f\x98\x80x", {Plain('x')}},           // four bytes, no glyph
    {"xterm-256color", "\xed\xa0\x80x", {Plain('x')}},               // a surrogate
    {"xterm-256color", "\x94\xffx", {Plain('x')}},                   // bytes that lead nothing
    // Sequences for keys the PC lacks, or no terminal sends, vanish whole.
    {"xterm-256color", "\x1b[1;5A", {Extended(0x8D)}},  // Ctrl-Up has an enhanced-keyboard code
    {"xterm-256color", "\x1b[200~x", {Plain('x')}},
    {"xterm-256color", "\x1b[?1;2cx", {Plain('x')}},
    {"xterm-256color", "\x1b[99;99;99Xy", {Plain('y')}},
    {"xterm-256color", "\x1bOzy", {Plain('y')}},
    {"xterm-256color", "\x1b[1;5", {}},                      // cut off: the time ran out
    {"xterm-256color", "\x1b[1\r", {Plain(plain::kEnter)}},  // broken by a control byte
    {"xterm-256color", "\x1b[", {kEscKey, Plain('[')}},

    // tmux: Home and End as vt220 keys, the rest as xterm.
    {"tmux-256color", "\x1b[1~", {Extended(scan::kHome)}},
    {"tmux-256color", "\x1b[4~", {Extended(scan::kEnd)}},
    {"tmux-256color", "\x1bOA", {Extended(scan::kUp)}},
    {"tmux-256color", "\x1b[A", {Extended(scan::kUp)}},
    {"tmux-256color", "\x1b[1;5D", {Extended(scan::kCtrlLeft)}},
    {"tmux-256color", "\x1b[6;5~", {Extended(scan::kCtrlPgDn)}},
    {"tmux-256color", "\x1b[17;2~", {Extended(scan::kShiftF1 + 5)}},  // Shift-F6
    {"tmux-256color", "\x1b[1;3Q", {Extended(scan::kAltF1 + 1)}},     // Alt-F2
    {"tmux-256color", "\033c", {Extended(scan::kAltC)}},

    // screen knows only F1..F12: the modified keys come from the fallbacks.
    {"screen-256color", "\x1b[1~", {Extended(scan::kHome)}},
    {"screen-256color", "\x1b[1;5C", {Extended(scan::kCtrlRight)}},
    {"screen-256color", "\x1b[5;5~", {Extended(scan::kCtrlPgUp)}},
    {"screen-256color", "\x1b[1;2R", {Extended(scan::kShiftF1 + 2)}},  // Shift-F3
    {"screen-256color", "\x1b[18;5~", {Extended(scan::kCtrlF1 + 6)}},  // Ctrl-F7
    {"screen-256color", "\x1b[20;3~", {Extended(scan::kAltF1 + 8)}},   // Alt-F9
    {"screen-256color", "\x1b[Z", {Extended(scan::kShiftTab)}},

    // The Linux console.
    {"linux", "\x1b[[A", {Extended(scan::kF1)}},
    {"linux", "\x1b[[E", {Extended(scan::kF1 + 4)}},
    {"linux", "\x1b[17~", {Extended(scan::kF1 + 5)}},
    {"linux", "\x1b[21~", {Extended(scan::kF10)}},
    {"linux", "\x1b[25~", {Extended(scan::kShiftF1)}},
    {"linux", "\x1b[34~", {Extended(scan::kShiftF1 + 7)}},  // Shift-F8
    {"linux", "\x1b[1~", {Extended(scan::kHome)}},
    {"linux", "\x1b[4~", {Extended(scan::kEnd)}},
    {"linux", "\x1b[D", {Extended(scan::kLeft)}},
    {"linux", "\x1b\t", {Extended(scan::kShiftTab)}},
    {"linux", "\x1b[[Zx", {Plain('x')}},

    // rxvt-unicode.
    {"rxvt-unicode", "\x1b[7~", {Extended(scan::kHome)}},
    {"rxvt-unicode", "\x1b[8~", {Extended(scan::kEnd)}},
    {"rxvt-unicode", "\x1b[11~", {Extended(scan::kF1)}},
    {"rxvt-unicode", "\x1b[14~", {Extended(scan::kF1 + 3)}},
    {"rxvt-unicode", "\x1bOd", {Extended(scan::kCtrlLeft)}},
    {"rxvt-unicode", "\x1bOc", {Extended(scan::kCtrlRight)}},
    {"rxvt-unicode", "\x1b[5^", {Extended(scan::kCtrlPgUp)}},
    {"rxvt-unicode", "\x1b[6^", {Extended(scan::kCtrlPgDn)}},
    {"rxvt-unicode", "\x1b[11^", {Extended(scan::kCtrlF1)}},
    {"rxvt-unicode", "\x1b[21^", {Extended(scan::kCtrlF1 + 9)}},
    {"rxvt-unicode", "\x1b[18^", {Extended(scan::kCtrlF1 + 6)}},     // Ctrl-F7, past the gap at 16
    {"rxvt-unicode", "\x1b\x1b[19~", {Extended(scan::kAltF1 + 7)}},  // Alt-F8
    {"rxvt-unicode", "\x1b[25~", {Extended(scan::kShiftF1 + 2)}},    // rxvt's Shift-F3
    {"rxvt-unicode", "\x1b[34~", {Extended(scan::kShiftF1 + 9)}},    // rxvt's Shift-F10
    {"rxvt-unicode", "\x1b\x1b[11~", {Extended(scan::kAltF1)}},
    {"rxvt-unicode", "\x1b\x1b[21~", {Extended(scan::kAltF1 + 9)}},
    {"rxvt-unicode", "\x1b\x1b[A", {Extended(0x98)}},  // Alt-Up
    {"rxvt-unicode", "\x1b\x1b[9~q", {Plain('q')}},
    {"rxvt-unicode", "\x1b[2$", {Extended(scan::kIns)}},
    {"rxvt-unicode", "\x1b[c", {Extended(scan::kRight)}},
    {"rxvt-unicode", "\x1b[Z", {Extended(scan::kShiftTab)}},
    {"rxvt-unicode", "\033c", {Extended(scan::kAltC)}},
};

TEST(KeyDecoder, DecodesWhatEachTerminalSends) {
  for (const Case& c : kCases) {
    ASSERT_FALSE(TableOf(c.term).empty()) << "no terminfo entry for " << c.term;
    EXPECT_EQ(Names(Decode(c.term, c.bytes)), Names(c.keys)) << c.term << " " << Printable(c.bytes);
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsStillDecode) {
  // A slow link may cut a sequence anywhere; within the Esc time it still counts.
  for (const Case& c : kCases) {
    if (c.bytes.size() < 2) continue;
    KeyDecoder decoder(TableOf(c.term));
    for (std::size_t i = 0; i < c.bytes.size(); ++i) decoder.Feed(c.bytes.substr(i, 1), 1000 + i);
    decoder.Tick(2000);
    std::vector<PcKey> keys;
    while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
    EXPECT_EQ(Names(keys), Names(c.keys)) << c.term << " " << Printable(c.bytes);
  }
}

TEST(KeyDecoder, LoneEscWaitsForItsTimeThenStandsAlone) {
  KeyDecoder decoder(TableOf("xterm-256color"));
  decoder.Feed("\x1b", 100);
  EXPECT_FALSE(decoder.HasKey());
  ASSERT_EQ(decoder.NextDeadline(), 100 + KeyDecoder::kEscapeTimeoutMs);
  decoder.Tick(100 + KeyDecoder::kEscapeTimeoutMs - 1);
  EXPECT_FALSE(decoder.HasKey());
  decoder.Tick(100 + KeyDecoder::kEscapeTimeoutMs);
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey(), kEscKey);
  EXPECT_FALSE(decoder.NextDeadline());
}

TEST(KeyDecoder, EscThenLetterIsAltOnlyWhenTheLetterFollowsAtOnce) {
  KeyDecoder quick(TableOf("xterm-256color"));
  quick.Feed("\x1b", 100);
  quick.Feed("c", 110);
  ASSERT_TRUE(quick.HasKey());
  EXPECT_EQ(quick.TakeKey(), Extended(scan::kAltC));
  EXPECT_FALSE(quick.HasKey());

  // The letter came after the Esc's time: it is Esc, then c, even if no tick came
  // in between (the program was busy).
  KeyDecoder slow(TableOf("xterm-256color"));
  slow.Feed("\x1b", 100);
  slow.Feed("c", 100 + KeyDecoder::kEscapeTimeoutMs + 5);
  ASSERT_TRUE(slow.HasKey());
  EXPECT_EQ(slow.TakeKey(), kEscKey);
  ASSERT_TRUE(slow.HasKey());
  EXPECT_EQ(slow.TakeKey(), Plain('c'));
  EXPECT_FALSE(slow.NextDeadline());
}

TEST(KeyDecoder, ResetForgetsAnUnfinishedSequence) {
  KeyDecoder decoder(TableOf("xterm-256color"));
  decoder.Feed("\x1b[1;", 100);
  decoder.Reset();
  EXPECT_FALSE(decoder.NextDeadline());
  decoder.Feed("5D", 101);
  std::vector<PcKey> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  EXPECT_EQ(keys, (std::vector<PcKey>{Plain('5'), Plain('D')}));
}

TEST(KeyDecoder, UnknownTerminalGivesNoTableButFallbacksStillWork) {
  EXPECT_TRUE(KeyTableFor("no-such-terminal-type").empty());
  // A terminal we know nothing of still gets the common xterm forms.
  KeyDecoder decoder(KeyTableFor("dumb"));
  decoder.Feed("\x1b[6~\x1b[1;5D", 1);
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey(), Extended(scan::kPgDn));
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey(), Extended(scan::kCtrlLeft));
}

}  // namespace
}  // namespace lectern
