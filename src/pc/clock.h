// Time for delays and key timing: the clock each host gives the viewer (a test gives a
// simulated one).
#pragma once

#include <cstdint>

namespace lectern {

// A calendar date in local time.
struct LocalDate {
  int year = 1980;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t NowMs() = 0;
  virtual void SleepMs(int ms) = 0;
  // Today's date in local time (DOS's date service).
  virtual LocalDate Today() = 0;
};

// Today's date in the machine's local time zone: what every real clock answers for Today.
LocalDate LocalToday();

}  // namespace lectern
