// Turns the bytes a terminal sends into PC keys. A pure class: fed bytes and time
// ticks, it hands out keys, so it is testable without a terminal. Its table of
// sequences comes from key_table.h.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keys.h"

namespace lectern {

// One escape sequence and the PC key it stands for.
struct KeySequence {
  std::string bytes;
  PcKey key;
};

class KeyDecoder {
 public:
  // How long a lone Esc (or an unfinished sequence) waits for the rest before it is
  // taken as it stands. Terminals send a sequence in one write, so the rest arrives
  // within a millisecond or two; a person cannot type Esc and a letter this fast.
  static constexpr std::uint64_t kEscapeTimeoutMs = 25;

  // Sequences earlier in the table win over later ones with the same bytes.
  explicit KeyDecoder(const std::vector<KeySequence>& table);

  // Bytes that arrived at nowMs (any monotonic millisecond count).
  void Feed(std::string_view bytes, std::uint64_t nowMs);
  // Time has moved on without input: an Esc whose time is up becomes a key.
  void Tick(std::uint64_t nowMs);
  // When Tick should next be called, if bytes are waiting for their sequence's rest.
  std::optional<std::uint64_t> NextDeadline() const;

  bool HasKey() const { return !keys_.empty(); }
  // The oldest decoded key; call only when HasKey().
  PcKey TakeKey();

  // Forgets bytes of an unfinished sequence (the terminal was handed to another program).
  void Reset();

 private:
  enum class Scan { kIncomplete, kComplete, kBroken };
  struct Extent {
    Scan scan;
    std::size_t length;  // kComplete: the sequence's bytes; kBroken: the bytes to drop
  };
  static Extent Measure(std::string_view bytes);

  void Process(bool flush);
  void TakeEscape(std::size_t length);
  void TakeText();
  void Push(PcKey key) { keys_.push_back(key); }

  std::vector<KeySequence> table_;  // in order of their bytes
  std::string pending_;
  std::uint64_t lastInputMs_ = 0;
  std::deque<PcKey> keys_;
};

}  // namespace lectern
