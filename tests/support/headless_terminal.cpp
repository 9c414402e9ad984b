// The scripted terminal for tests, and whole-screen text snapshots.
//
// Snapshot format, one line per screen row, then (with a legend) one line of
// attribute letters under it:
//
//    1|Lectern guide                                          |   <- glyphs, UTF-8
//     |AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA|   <- attributes
//
// The row number is right-aligned in two columns, the 80 cells sit between the bars
// (code page 437 glyphs, so frames show as box lines). An attribute letter comes from
// the legend the test passes ({0x1F, 'A'}, ...); an attribute it does not list is '?'.
#include "support/headless_terminal.h"

#include <cstdio>

#include "text/cp437.h"
#include "text/utf8.h"

namespace lectern {

void HeadlessTerminal::PushText(std::string_view text) {
  for (char c : text) PushKey(Plain(static_cast<std::uint8_t>(c)));
}

void HeadlessTerminal::Present(TextMemory& memory, const CursorView& cursor, bool blinking) {
  cursor_ = cursor;
  blinking_ = blinking;
  ++presentations_;
  for (const ScrollHint& h : memory.TakeScrollHints()) hints_.push_back(h);
  if (onPresent_) onPresent_(memory);
}

bool HeadlessTerminal::ApplyResizes() {
  bool applied = false;
  while (!resizes_.empty() && resizes_.front().afterKeys <= keysTaken_) {
    SetSize(resizes_.front().rows, resizes_.front().columns);
    resizes_.pop_front();
    applied = true;
  }
  return applied;
}

bool HeadlessTerminal::WaitKey(int timeoutMs) {
  const bool resized = ApplyResizes();
  if (!keys_.empty()) {
    if (!held_.front()) return true;
    if (timeoutMs == 0) return false;
    held_.front() = false;  // the program waits: the key arrives
    return true;
  }
  if (timeoutMs == 0 || resized) return false;
  // A real wait here would hang the test: the script has run out.
  throw KeysExhausted{};
}

PcKey HeadlessTerminal::TakeKey() {
  if (keys_.empty()) throw KeysExhausted{};
  PcKey key = keys_.front();
  keys_.pop_front();
  ++keysTaken_;
  if (readingLine_) ++keysTakenReadingLine_;
  held_.pop_front();
  return key;
}

void HeadlessTerminal::ShowNormal(std::string_view text, bool clearFirst) {
  if (clearFirst) normalScreen_.clear();
  normalScreen_ += text;
}

PcKey HeadlessTerminal::WaitKeyNormal() {
  if (keys_.empty()) throw KeysExhausted{};
  const PcKey key = keys_.front();
  keys_.pop_front();
  held_.pop_front();
  ++keysTaken_;
  ++normalKeys_;
  return key;
}

std::string ScreenRowText(const TextMemory& memory, int row) {
  std::string text;
  text.reserve(TextMemory::kColumns);
  for (int col = 1; col <= TextMemory::kColumns; ++col) text.push_back(static_cast<char>(memory.Char(col, row)));
  return text;
}

std::string AttrRowText(const TextMemory& memory, int row, const std::map<std::uint8_t, char>& legend) {
  std::string text;
  text.reserve(TextMemory::kColumns);
  for (int col = 1; col <= TextMemory::kColumns; ++col) {
    auto it = legend.find(memory.Attr(col, row));
    text.push_back(it != legend.end() ? it->second : '?');
  }
  return text;
}

std::string Snapshot(const TextMemory& memory, const std::map<std::uint8_t, char>& legend, int first, int last) {
  if (first < 1) first = 1;
  if (last <= 0 || last > memory.Rows()) last = memory.Rows();
  std::string out;
  for (int row = first; row <= last; ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d|", row);
    out += number;
    for (int col = 1; col <= TextMemory::kColumns; ++col) AppendUtf8(out, cp437::ToUnicode(memory.Char(col, row)));
    out += "|\n";
    if (!legend.empty()) {
      out += "  |";
      out += AttrRowText(memory, row, legend);
      out += "|\n";
    }
  }
  return out;
}

std::string SnapshotArea(const TextMemory& memory, int x1, int y1, int x2, int y2) {
  std::string out;
  for (int row = y1; row <= y2; ++row) {
    for (int col = x1; col <= x2; ++col) AppendUtf8(out, cp437::ToUnicode(memory.Char(col, row)));
    out += '\n';
  }
  return out;
}

}  // namespace lectern
