// The running executable opened by the name it was started by, where that is still it.
// /proc/self/exe always is, but its first use in a process has the kernel set up the
// process's directory in /proc: some 40 microseconds of a 2-millisecond start on a
// virtual machine, against a few for the name.
#include "host/posix/own_executable.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

// The ELF header of the running program, where the linker put the start of its first
// segment (the header, the program headers and the build ID come first).
extern "C" const ElfW(Ehdr) __ehdr_start;  // NOLINT(bugprone-reserved-identifier)

namespace lectern {

namespace {

constexpr std::size_t kCompared = 4096;

// The start of the running program's first segment as loaded: up to a page of it, as
// far as the segment that begins the file reaches.
std::span<const std::uint8_t> LoadedStart() {
  const ElfW(Ehdr)& header = __ehdr_start;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return {};
  const auto* base = reinterpret_cast<const std::uint8_t*>(&header);
  const auto* segments = reinterpret_cast<const ElfW(Phdr)*>(base + header.e_phoff);
  for (int i = 0; i < header.e_phnum; ++i) {
    const ElfW(Phdr)& segment = segments[i];
    if (segment.p_type == PT_LOAD && segment.p_offset == 0)
      return {base, std::min<std::size_t>(segment.p_filesz, kCompared)};
  }
  return {};
}

}  // namespace

int OpenIfSameExecutable(const char* path, std::span<const std::uint8_t> loaded) {
  if (path == nullptr || path[0] == '\0' || loaded.empty() || loaded.size() > kCompared) return -1;
  // Without blocking, so that a FIFO put at the name cannot hold the start up (a regular
  // file reads and maps the same either way).
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  std::array<std::uint8_t, kCompared> start;
  std::size_t got = 0;
  while (got < loaded.size()) {
    const ssize_t n = pread(fd, start.data() + got, loaded.size() - got, static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != loaded.size() || std::memcmp(start.data(), loaded.data(), loaded.size()) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int OpenOwnExecutable() {
  // Another program now at the name (the file replaced since), or the loader itself (the
  // program started as "ld.so reader"), begins with other bytes; then the sure way.
  const int byName = OpenIfSameExecutable(reinterpret_cast<const char*>(getauxval(AT_EXECFN)), LoadedStart());
  if (byName >= 0) return byName;
  return open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
}

}  // namespace lectern
