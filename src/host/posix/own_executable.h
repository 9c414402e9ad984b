// Opening the executable that this process runs, to read the manuscript bound to it.
#pragma once

#include <cstdint>
#include <span>

namespace lectern {

// The running executable, open for reading (close-on-exec), or -1.
int OpenOwnExecutable();

// The file at path, open for reading, when it begins with the bytes loaded (the first
// page that the loader mapped of the running program): the same executable. -1 when
// it does not open, is shorter, or differs.
int OpenIfSameExecutable(const char* path, std::span<const std::uint8_t> loaded);

}  // namespace lectern
