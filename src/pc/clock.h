// Time for delays and key timing, real or simulated.
#pragma once

#include <cstdint>

namespace lectern {

// A calendar date in local time.
struct LocalDate {
  int year = 1980;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};

// Milliseconds of a monotonic clock (steady, unaffected by setting the date).
std::uint64_t MonotonicMs();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t NowMs() = 0;
  virtual void SleepMs(int ms) = 0;
  // Today's date in local time (DOS's date service).
  virtual LocalDate Today() = 0;
};

class RealClock final : public Clock {
 public:
  std::uint64_t NowMs() override;
  void SleepMs(int ms) override;
  LocalDate Today() override;
};

// Tests: time moves only when someone sleeps or advances it.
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
