// A terminal for tests: keys come from a script, the screen is read back from text
// memory. A blocking wait with the script used up throws KeysExhausted, so a test that
// expects more keys than it gave fails at once instead of hanging.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pc/terminal.h"

namespace lectern {

struct KeysExhausted {};

class HeadlessTerminal final : public Terminal {
 public:
  explicit HeadlessTerminal(int rows = 25, bool colours = true) : rows_(rows), colours_(colours) {}

  // The terminal window is resized now.
  void SetSize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
  }
  // The window is resized once the keys pushed so far have been taken. A wait that
  // reaches it returns without a key, as the real terminal's wait does.
  void PushResize(int rows, int columns) { resizes_.push_back({keysTaken_ + keys_.size(), rows, columns}); }

  void PushKey(PcKey key) {
    keys_.push_back(key);
    held_.push_back(false);
  }
  void PushKeys(std::initializer_list<PcKey> keys) {
    for (const PcKey& k : keys) PushKey(k);
  }
  // A key that a look at the keyboard does not see until the program waits for a key:
  // one typed in answer to a question, not ahead of it.
  void PushKeyWhenWaited(PcKey key) {
    keys_.push_back(key);
    held_.push_back(true);
  }
  // Each byte of text as a plain key.
  void PushText(std::string_view text);
  std::size_t KeysLeft() const { return keys_.size(); }
  // Called with text memory at every presentation, for tests that must see a screen
  // that a later draw replaces (a progress figure, a message that stays a while).
  void OnPresent(std::function<void(const TextMemory&)> observer) { onPresent_ = std::move(observer); }

  int Rows() const override { return rows_; }
  int Columns() const override { return columns_; }
  bool HasColours() const override { return colours_; }
  void Present(TextMemory& memory, const CursorView& cursor, bool blinking) override;
  bool WaitKey(int timeoutMs) override;
  PcKey TakeKey() override;
  void Bell() override { ++bells_; }
  void Suspend() override { ++suspends_; }
  void Resume() override { ++resumes_; }
  void ShowNormal(std::string_view text, bool clearFirst) override;
  PcKey WaitKeyNormal() override;
  void Restore() override { restored_ = true; }
  void EmergencyRestore() noexcept override { restored_ = true; }
  void WriteAfterRestore(std::string_view text) override { afterRestore_ += text; }
  void LineInput(bool reading) override { readingLine_ = reading; }

  // What the last presentation showed.
  const CursorView& LastCursor() const { return cursor_; }
  bool LastBlinking() const { return blinking_; }
  int Presentations() const { return presentations_; }
  bool Restored() const { return restored_; }
  const std::string& AfterRestore() const { return afterRestore_; }
  int Bells() const { return bells_; }
  int Suspends() const { return suspends_; }
  int Resumes() const { return resumes_; }
  // What was written on the normal screen since it was last cleared; keys taken there.
  const std::string& NormalScreen() const { return normalScreen_; }
  int NormalKeys() const { return normalKeys_; }
  // Whether a line of text is being read now, and how many keys were taken while one was.
  bool ReadingLine() const { return readingLine_; }
  int KeysTakenReadingLine() const { return keysTakenReadingLine_; }
  // Every scroll the presentations took from text memory, oldest first.
  const std::vector<ScrollHint>& ScrollHints() const { return hints_; }

 private:
  int rows_;
  int columns_ = 80;
  bool colours_;
  std::deque<PcKey> keys_;
  std::size_t keysTaken_ = 0;
  struct Resize {
    std::size_t afterKeys;
    int rows, columns;
  };
  std::deque<Resize> resizes_;
  // Applies the resizes that are due; true when there was one.
  bool ApplyResizes();
  std::deque<bool> held_;  // for each key: PushKeyWhenWaited
  CursorView cursor_;
  bool blinking_ = true;
  int presentations_ = 0;
  bool restored_ = false;
  std::string afterRestore_;
  int bells_ = 0;
  int suspends_ = 0;
  int resumes_ = 0;
  std::string normalScreen_;
  int normalKeys_ = 0;
  bool readingLine_ = false;
  int keysTakenReadingLine_ = 0;
  std::vector<ScrollHint> hints_;
  std::function<void(const TextMemory&)> onPresent_;
};

// Screen snapshots for tests (the format is described in the .cpp).
// ScreenRowText: the 80 characters of a row, as code page 437 bytes.
// AttrRowText: the 80 attributes of a row, each as its legend letter ('?' if unlisted).
// Snapshot: rows first..last (0: the last row of the screen); each row's glyphs, and
// when a legend is given, a line of attribute letters under each row.
std::string ScreenRowText(const TextMemory& memory, int row);
std::string AttrRowText(const TextMemory& memory, int row, const std::map<std::uint8_t, char>& legend);
std::string Snapshot(const TextMemory& memory, const std::map<std::uint8_t, char>& legend = {}, int first = 1,
                     int last = 0);
// The glyphs of a rectangle (1-based, inclusive), one line per row, each ending in '\n'.
std::string SnapshotArea(const TextMemory& memory, int x1, int y1, int x2, int y2);

}  // namespace lectern
