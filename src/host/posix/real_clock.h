// The clock of the POSIX host: a monotonic millisecond count and plain sleeps.
#pragma once

#include <cstdint>

#include "pc/clock.h"

namespace lectern {

// Milliseconds of a monotonic clock (steady, unaffected by setting the date).
std::uint64_t MonotonicMs();

class RealClock final : public Clock {
 public:
  std::uint64_t NowMs() override;
  void SleepMs(int ms) override;
  LocalDate Today() override { return LocalToday(); }
};

}  // namespace lectern
