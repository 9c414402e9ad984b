// The web terminal: the JavaScript side lives in the page (lectern.* in page.js); these
// calls are the whole interface between the two.
#include "host/web/web_terminal.h"

#include <emscripten.h>

#include <algorithm>
#include <span>
#include <string>

#include "host/web/browser_keys.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace lectern {

namespace {

// clang-format off
EM_JS(void, page_present, (const std::uint16_t* glyphs, const std::uint8_t* attrs, int rows, int col, int row,
                           int visible, int block, int blinking), {
  lectern.present(HEAPU16.subarray(glyphs >> 1, (glyphs >> 1) + rows * 80),
                  HEAPU8.subarray(attrs, attrs + rows * 80), rows, col, row, !!visible, !!block, !!blinking);
});

// What ended a wait for a key: the time, a key event, a resized window.
constexpr int kWokenByResize = 2;

// Resolves when the page has a key event waiting (1), the window was resized (2) or
// timeoutMs (negative: never) passed (0).
EM_ASYNC_JS(int, page_wait_key, (int timeoutMs), {
  return await lectern.waitKey(timeoutMs);
});

// Copies the oldest key event into the buffers: key (UTF-8), code, modifier bits
// (1 Shift, 2 Ctrl, 4 Alt, 8 Meta). 0 when there is none.
EM_JS(int, page_take_event, (char* key, int keySize, char* code, int codeSize, int* modifiers), {
  const e = lectern.takeEvent();
  if (!e) return 0;
  stringToUTF8(e.key, key, keySize);
  stringToUTF8(e.code, code, codeSize);
  HEAP32[modifiers >> 2] = e.modifiers;
  return 1;
});

EM_JS(void, page_bell, (), { lectern.bell(); });
EM_JS(void, page_line_input, (int reading), { lectern.lineInput(!!reading); });
EM_JS(void, page_message, (const char* text), { lectern.message(UTF8ToString(text)); });
EM_JS(void, page_ended, (), { lectern.ended(); });
// Copies the value into the buffer (UTF-8, cut to size); its length in bytes, or -1 when
// the address has none.
EM_JS(int, page_address_value, (const char* name, char* value, int size), {
  const found = lectern.addressValue(UTF8ToString(name));
  if (found === null) return -1;
  stringToUTF8(found, value, size);
  return lengthBytesUTF8(found);
});
EM_JS(void, page_place, (int top, int scheme, int defaultScheme), { lectern.place(top, scheme, defaultScheme); });
EM_JS(int, page_rows, (), { return lectern.viewerRows(); });
EM_JS(void, page_title, (const char* text), { if (UTF8ToString(text)) document.title = UTF8ToString(text); });
EM_JS(double, page_now, (), { return performance.now(); });
// clang-format on

}  // namespace

void WebTerminal::Present(TextMemory& memory, const CursorView& cursor, bool blinking) {
  (void)memory.TakeScrollHints();  // the page redraws changed cells; a scroll is just cells
  // The console presents at every wait and every look at the keyboard (a print looks
  // after each line): what has not changed is not handed to the page at all.
  const Shown now{cursor.col, cursor.row, cursor.visible, cursor.block, blinking};
  const std::span<const std::uint8_t> bytes(memory.data(), memory.SizeBytes());
  if (now == shown_ && std::equal(bytes.begin(), bytes.end(), shownBytes_.begin(), shownBytes_.end())) return;
  shown_ = now;
  shownBytes_.assign(bytes.begin(), bytes.end());

  const std::size_t cells = bytes.size() / 2;
  glyphs_.resize(cells);
  attrs_.resize(cells);
  for (std::size_t i = 0; i < cells; ++i) {
    // Every code page 437 glyph lies in the Basic Multilingual Plane.
    glyphs_[i] = static_cast<std::uint16_t>(cp437::ToUnicode(bytes[2 * i]));
    attrs_[i] = bytes[2 * i + 1];
  }
  page_present(glyphs_.data(), attrs_.data(), memory.Rows(), cursor.col, cursor.row, cursor.visible, cursor.block,
               blinking);
}

void WebTerminal::Drain() {
  char key[64];
  char code[64];
  int modifiers = 0;
  while (page_take_event(key, sizeof key, code, sizeof code, &modifiers)) {
    const BrowserKey event{
        key, code, (modifiers & 1) != 0, (modifiers & 2) != 0, (modifiers & 4) != 0, (modifiers & 8) != 0};
    if (const std::optional<PcKey> pc = PcKeyFromBrowser(event)) keys_.push_back(*pc);
  }
}

int WebTerminal::Rows() const { return page_rows(); }

bool WebTerminal::WaitKey(int timeoutMs) {
  Drain();
  if (!keys_.empty()) return true;
  if (timeoutMs == 0) return false;
  const double end = page_now() + timeoutMs;
  for (;;) {
    const double left = end - page_now();
    if (timeoutMs > 0 && left <= 0) return false;
    const int woken = page_wait_key(timeoutMs < 0 ? -1 : static_cast<int>(left + 0.999));
    Drain();
    if (!keys_.empty()) return true;
    // A resized window ends the wait without a key, as a terminal's resize does, so that
    // the viewer takes the new height; an event that was no PC key (a lone Shift) does not.
    if (woken == kWokenByResize) return false;
  }
}

PcKey WebTerminal::TakeKey() {
  if (keys_.empty()) return Plain(0);
  const PcKey key = keys_.front();
  keys_.pop_front();
  return key;
}

PcKey WebTerminal::WaitKeyNormal() { return WaitKey(-1) ? TakeKey() : Plain(0); }

void WebTerminal::LineInput(bool reading) { page_line_input(reading); }

void WebTerminal::Bell() { page_bell(); }

void WebTerminal::WriteAfterRestore(std::string_view text) { page_message(std::string(text).c_str()); }

std::uint64_t WebClock::NowMs() { return static_cast<std::uint64_t>(page_now()); }

void WebClock::SleepMs(int ms) {
  if (ms > 0) emscripten_sleep(static_cast<unsigned>(ms));
}

void ShowPageMessage(std::string_view text) { page_message(std::string(text).c_str()); }

void ShowPageEnded() { page_ended(); }

std::optional<std::string> PageAddressValue(std::string_view name) {
  // Longer than any value the viewer takes: a longer one is cut, and refused all the same.
  char value[64];
  const int length = page_address_value(std::string(name).c_str(), value, sizeof value);
  if (length < 0) return std::nullopt;
  return std::string(value);
}

void KeepPagePlace(int topLine, int scheme, int defaultScheme) { page_place(topLine, scheme, defaultScheme); }

void SetPageTitle(std::string_view title) {
  std::string utf8;
  for (char c : title) AppendUtf8(utf8, cp437::ToUnicode(static_cast<std::uint8_t>(c)));
  page_title(utf8.c_str());
}

}  // namespace lectern
