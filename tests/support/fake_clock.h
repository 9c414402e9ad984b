// A clock for tests: time moves only when someone sleeps or advances it.
#pragma once

#include <cstdint>

#include "pc/clock.h"

namespace lectern {

class FakeClock final : public Clock {
 public:
  std::uint64_t NowMs() override { return now_; }
  void SleepMs(int ms) override { now_ += ms > 0 ? static_cast<std::uint64_t>(ms) : 0; }
  void Advance(std::uint64_t ms) { now_ += ms; }
  LocalDate Today() override { return today_; }
  void SetToday(LocalDate today) { today_ = today; }

 private:
  std::uint64_t now_ = 0;
  LocalDate today_{2024, 6, 15};
};

}  // namespace lectern
