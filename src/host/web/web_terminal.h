// The terminal of the web edition: text memory drawn by the page, keys from the page's
// key events. Built only with Emscripten, with Asyncify: a key wait hands control back
// to the browser until the page has a key or the time is up.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/terminal.h"

namespace lectern {

class WebTerminal final : public Terminal {
 public:
  // rows: the page's rows at start (at least 24).
  WebTerminal() = default;

  // The rows the window has room for now (at least 24): the viewer follows the window.
  int Rows() const override;
  // The page lays its grid out to fit the window: it always shows all 80 columns.
  int Columns() const override { return 80; }
  bool HasColours() const override { return true; }
  void Present(TextMemory& memory, const CursorView& cursor, bool blinking) override;
  bool WaitKey(int timeoutMs) override;
  // Only GetKey idles, and it waits for a key: the page sleeps until one comes.
  bool WakesWhileIdle() const override { return false; }
  PcKey TakeKey() override;
  // The page's text field takes the focus for the line, so that a touch screen's
  // keyboard comes up and what is typed there reaches the line editor.
  void LineInput(bool reading) override;
  void Bell() override;
  // The page has no normal screen to hand back: nothing to do.
  void Suspend() override {}
  void Resume() override {}
  // No program runs in the page, so nothing is ever shown on a normal screen; a wait
  // there still takes one key.
  void ShowNormal(std::string_view, bool) override {}
  PcKey WaitKeyNormal() override;
  void Restore() override {}
  void EmergencyRestore() noexcept override {}
  void WriteAfterRestore(std::string_view text) override;

 private:
  // Takes the page's pending key events, keeping those that are PC keys.
  void Drain();

  // What the page was last handed.
  struct Shown {
    int col = 0, row = 0;
    bool visible = false, block = false, blinking = false;
    friend bool operator==(const Shown&, const Shown&) = default;
  };

  Shown shown_;
  std::vector<std::uint8_t> shownBytes_;
  std::deque<PcKey> keys_;
  std::vector<std::uint16_t> glyphs_;
  std::vector<std::uint8_t> attrs_;
};

// Sleeps hand control to the browser too, so a timed message does not freeze the page.
class WebClock final : public Clock {
 public:
  std::uint64_t NowMs() override;
  void SleepMs(int ms) override;
  LocalDate Today() override { return LocalToday(); }
};

// Shows a message in place of the viewer (a damaged image, a wrong address).
void ShowPageMessage(std::string_view text);
// Tells the page that the viewer has ended: it says so and offers to start it again at
// the place its address keeps.
void ShowPageEnded();
// The value of name in the page's address (book.html?line=120), decoded; nullopt when
// the address has none. A value that does not decode is handed on as it stands, so that
// it is refused as any other wrong value is.
std::optional<std::string> PageAddressValue(std::string_view name);
// Keeps the reader's place in the page's address: the top line, and the colour scheme
// when it is not the book's own (defaultScheme), so that a reload, a bookmark, Back and
// Forward open there.
void KeepPagePlace(int topLine, int scheme, int defaultScheme);
// Names the page (the browser's tab) after the book; title in code page 437.
void SetPageTitle(std::string_view title);

}  // namespace lectern
