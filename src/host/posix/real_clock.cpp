// The real clock: a monotonic millisecond count and a plain sleep.
#include "host/posix/real_clock.h"

#include <chrono>
#include <thread>

namespace lectern {

std::uint64_t MonotonicMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint64_t RealClock::NowMs() { return MonotonicMs(); }

void RealClock::SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace lectern
