// The local date, which every real clock reads the same way.
#include "pc/clock.h"

#include <ctime>

namespace lectern {

LocalDate LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return LocalDate{};
  return LocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace lectern
