// A counted string of at most 255 single-byte (code page 437) characters: the form of
// every title, prompt, file name and decoded line the viewer handles.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lectern {

class ShortString {
 public:
  static constexpr std::size_t kCapacity = 255;

  ShortString() = default;
  ShortString(std::string_view text) { Append(text); }                    // NOLINT: implicit by design
  ShortString(const char* text) : ShortString(std::string_view(text)) {}  // NOLINT

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  bool full() const { return length_ == kCapacity; }
  std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(chars_[i]); }
  char& at(std::size_t i) { return chars_[i]; }
  std::uint8_t back() const { return static_cast<std::uint8_t>(chars_[length_ - 1]); }

  // Characters beyond the capacity are dropped, never written past the end.
  void push_back(std::uint8_t c) {
    if (length_ < kCapacity) chars_[length_++] = static_cast<char>(c);
  }
  void Append(std::string_view text) {
    for (char c : text) push_back(static_cast<std::uint8_t>(c));
  }
  void Append(const ShortString& other) { Append(other.view()); }
  // Replaces the text with the first 255 characters of text at once.
  void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(text.size() < kCapacity ? text.size() : kCapacity);
    std::copy_n(text.data(), length_, chars_.data());
  }
  void Append(std::size_t count, std::uint8_t c) {
    for (std::size_t i = 0; i < count; ++i) push_back(c);
  }
  // Shortens or pads (with fill) to n characters, n cut to the capacity.
  void resize(std::size_t n, std::uint8_t fill = ' ') {
    if (n > kCapacity) n = kCapacity;
    while (length_ < n) chars_[length_++] = static_cast<char>(fill);
    length_ = static_cast<std::uint8_t>(n);
  }
  void clear() { length_ = 0; }
  void pop_back() {
    if (length_ > 0) --length_;
  }
  // Removes count characters from 0-based pos; out-of-range parts are ignored.
  void erase(std::size_t pos, std::size_t count = 1) {
    if (pos >= length_) return;
    if (count > length_ - pos) count = length_ - pos;
    for (std::size_t i = pos; i + count < length_; ++i) chars_[i] = chars_[i + count];
    length_ = static_cast<std::uint8_t>(length_ - count);
  }
  // Inserts c before 0-based pos (pos may equal size()); nothing when full.
  void insert(std::size_t pos, std::uint8_t c) {
    if (length_ == kCapacity || pos > length_) return;
    for (std::size_t i = length_; i > pos; --i) chars_[i] = chars_[i - 1];
    chars_[pos] = static_cast<char>(c);
    ++length_;
  }

  std::string_view view() const { return {chars_.data(), length_}; }
  std::string str() const { return std::string(view()); }
  const char* data() const { return chars_.data(); }

  friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }
  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }
  // Without this, comparing with a literal is ambiguous between the two above.
  friend bool operator==(const ShortString& a, const char* b) { return a.view() == std::string_view(b); }

 private:
  std::uint8_t length_ = 0;
  std::array<char, kCapacity> chars_{};
};

inline ShortString operator+(ShortString a, const ShortString& b) {
  a.Append(b);
  return a;
}

}  // namespace lectern
