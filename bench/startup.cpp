// Start-up side by side with GNU less on the same text: the time from starting the
// program in a pseudo-terminal (spawned, so that no copy of this process is made and
// thrown away first) to its first screen (the last byte before it goes quiet) and its
// resident memory then, for a reader bound the way lectern-bind --exe binds one
// (the viewer without debug information). Runs alternate, lectern then less, and the
// medians are compared. Targets: no slower than less, at most 1.5 times its memory.
// Exits non-zero when a target is missed.
//
// The reader looks for HELP.DOC in the current directory and along PATH, names matched
// regardless of case, which looks in each directory it comes to (reading a small one,
// trying each spelling in a large one). It is measured as installed (HELP.DOC beside it,
// in a directory at the front of PATH), on which the targets are judged, and with no
// HELP.DOC anywhere, when every directory of PATH is looked in; less runs with the same
// PATH both times. Resident memory is also broken down by
// mapping (the executable, each library, the locale files, heap, stack, other anonymous
// memory), as medians over the runs.
//
//   startup [VIEWER...]
// Each VIEWER named (another build's bin/lectern, say the one before a change) is bound
// to the same image and measured in the same rounds, in turn with this build's reader
// and less, so that a change is judged against the build before it on the same load;
// only this build's reader is held to the targets.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bind/bind.h"
#include "prose.h"
#include "store/image_file.h"
#include "support/pty_session.h"
#include "support/temp_directory.h"

namespace {

constexpr int kRuns = 31;
constexpr int kQuietMs = 150;

struct Start {
  double firstScreenMs = -1;
  long rssKb = -1;
  std::map<std::string, long> rssByMappingKb;
};

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

// Resident kilobytes of the process by what is mapped: its own executable, each shared
// library by name, the locale files, the heap, the stack and other anonymous memory.
std::map<std::string, long> RssByMappingKb(pid_t pid, const std::string& program) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> kb;
  std::string line, name;
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "Rss:") {
      long value = 0;
      fields >> value;
      kb[name] += value;
    } else if (!first.empty() && first.back() != ':' && first.find('-') != std::string::npos) {
      std::string perms, offset, device, inode, path;
      fields >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      if (path.empty()) {
        name = "anonymous";
      } else if (path == program) {
        name = "executable";
      } else if (path.starts_with("/usr/lib/locale/") || path.find("gconv") != std::string::npos) {
        name = "locale files";
      } else if (path.starts_with("[")) {
        name = path;
      } else {
        name = std::filesystem::path(path).filename().string();
      }
    }
  }
  return kb;
}

// The first screen ends at its last byte, once none has followed for kQuietMs; it
// counts from the moment before the program's fork.
Start Measure(const std::string& program, const std::string& argument, const std::string& path) {
  lectern::testing::PtyOptions options;
  options.emulate = false;  // only the time of the last byte counts
  options.spawn = true;     // the program's start, not a copy of this process
  options.env = {{"PATH", path}, {"LESSHISTFILE", "-"}, {"LESS", ""}};
  lectern::testing::PtySession session(program, argument.empty() ? std::vector<std::string>{} : std::vector{argument},
                                       options);
  Start result;
  if (!session.Started()) return result;
  const lectern::testing::Burst screen = session.ReadBurst(5000, kQuietMs, 5000);
  if (screen.bytes)
    result.firstScreenMs = std::chrono::duration<double, std::milli>(screen.last - session.StartTime()).count();
  result.rssKb = RssKb(session.Pid());
  result.rssByMappingKb = RssByMappingKb(session.Pid(), program);
  return result;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lectern;
  const std::vector<std::string> prose = bench::MakeProse(bench::kProseLines);
  const lectern::testing::TempDirectory scratch;
  if (scratch.Path().empty()) {
    std::fprintf(stderr, "startup: cannot make a temporary directory\n");
    return 2;
  }
  const std::filesystem::path dir = scratch.Path();
  const std::string text = (dir / "prose.txt").string(), reader = (dir / "prose").string();
  std::string source;
  for (const std::string& line : prose) source += line + "\n";
  std::ofstream(text) << source;

  // Bound as lectern-bind --exe binds: the image over a copy of the built reader, and
  // over a copy of each viewer named to compare with.
  const bind::BindOutput bound = bind::BindSource(source, {});
  if (bound.image.empty()) {
    std::fprintf(stderr, "startup: the prose must bind\n");
    return 2;
  }
  auto bindTo = [&](const std::string& viewerPath, const std::string& readerPath) {
    std::ifstream in(viewerPath, std::ios::binary);
    const std::vector<std::uint8_t> viewer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (viewer.empty()) return false;
    {
      const std::vector<std::uint8_t> exe = image::AttachImage(viewer, bound.image);
      std::ofstream out(readerPath, std::ios::binary);
      out.write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
    }
    chmod(readerPath.c_str(), 0755);
    // Just written, the copy sits in the page cache in the large pieces that one write
    // makes, and the kernel maps a whole piece at the first touch of any page in it;
    // less, read in from the disk, is mapped a few pages at a time. Written out and
    // dropped from the cache, the copy is read back as less was.
    const int fd = open(readerPath.c_str(), O_RDONLY);
    if (fd >= 0) {
      fdatasync(fd);
      posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      close(fd);
    }
    return true;
  };
  if (!bindTo(std::string(LECTERN_BIN_DIR) + "/lectern", reader)) {
    std::fprintf(stderr, "startup: build lectern first (make)\n");
    return 2;
  }
  struct Other {
    std::string viewer, reader;
  };
  std::vector<Other> others;
  for (int i = 1; i < argc; ++i) {
    Other other{argv[i], (dir / ("other-" + std::to_string(i))).string()};
    if (!bindTo(other.viewer, other.reader)) {
      std::fprintf(stderr, "startup: cannot read the viewer %s\n", argv[i]);
      return 2;
    }
    others.push_back(other);
  }

  const char* inherited = std::getenv("PATH");
  const std::string systemPath = inherited ? inherited : "/usr/bin:/bin";
  std::ofstream((dir / "HELP.DOC").string()) << "Help\r\n";
  struct Setting {
    const char* name;
    std::string path;
    bool judged;
  };
  const Setting settings[] = {
      {"installed, HELP.DOC found first", dir.string() + ":" + systemPath, true},
      {"no HELP.DOC on PATH", systemPath, false},
  };
  std::printf("reader size: %ju bytes\n", static_cast<std::uintmax_t>(std::filesystem::file_size(reader)));
  int failures = 0;
  for (const Setting& setting : settings) {
    std::filesystem::remove(dir / "HELP.DOC.off");
    if (!setting.judged) std::filesystem::rename(dir / "HELP.DOC", dir / "HELP.DOC.off");
    std::vector<double> mineMs, theirsMs, mineKb, theirsKb;
    std::vector<std::vector<double>> othersMs(others.size()), othersKb(others.size());
    std::map<std::string, std::vector<double>> mineByMapping, theirsByMapping;
    for (int run = 0; run < kRuns + 1; ++run) {
      // The readers of the viewers compared take turns at going first.
      std::vector<Start> otherStarts(others.size());
      Start mine;
      for (std::size_t turn = 0; turn <= others.size(); ++turn) {
        const std::size_t k = (turn + static_cast<std::size_t>(run)) % (others.size() + 1);
        if (k == others.size())
          mine = Measure(reader, "", setting.path);
        else
          otherStarts[k] = Measure(others[k].reader, "", setting.path);
      }
      const Start theirs = Measure("/usr/bin/less", text, setting.path);
      if (run == 0) continue;  // warm-up: the files come into the page cache
      for (std::size_t k = 0; k < others.size(); ++k) {
        othersMs[k].push_back(otherStarts[k].firstScreenMs);
        othersKb[k].push_back(static_cast<double>(otherStarts[k].rssKb));
      }
      mineMs.push_back(mine.firstScreenMs);
      theirsMs.push_back(theirs.firstScreenMs);
      mineKb.push_back(static_cast<double>(mine.rssKb));
      theirsKb.push_back(static_cast<double>(theirs.rssKb));
      for (const auto& [name, kb] : mine.rssByMappingKb) mineByMapping[name].push_back(static_cast<double>(kb));
      for (const auto& [name, kb] : theirs.rssByMappingKb) theirsByMapping[name].push_back(static_cast<double>(kb));
    }
    if (!setting.judged) std::filesystem::rename(dir / "HELP.DOC.off", dir / "HELP.DOC");
    const double ms = Median(mineMs), lessMs = Median(theirsMs), kb = Median(mineKb), lessKb = Median(theirsKb);
    std::printf("\n%s, median of %d\n", setting.name, kRuns);
    std::printf("%-22s %10s %10s %8s\n", "", "lectern", "less", "ratio");
    std::printf("%-22s %10.1f %10.1f %8.2f\n", "first screen (ms)", ms, lessMs, ms / lessMs);
    std::printf("%-22s %10.0f %10.0f %8.2f\n", "resident memory (KB)", kb, lessKb, kb / lessKb);
    for (std::size_t k = 0; k < others.size(); ++k) {
      const double otherMs = Median(othersMs[k]), otherKb = Median(othersKb[k]);
      std::printf("compared with %s:\n", others[k].viewer.c_str());
      std::printf("  %-20s %10.1f %10.1f %8.2f   this build / it %.2f\n", "first screen (ms)", otherMs, lessMs,
                  otherMs / lessMs, ms / otherMs);
      std::printf("  %-20s %10.0f %10.0f %8.2f   this build / it %.2f\n", "resident memory (KB)", otherKb, lessKb,
                  otherKb / lessKb, kb / otherKb);
    }
    std::map<std::string, int> mappings;
    for (const auto& entry : mineByMapping) mappings[entry.first] = 0;
    for (const auto& entry : theirsByMapping) mappings[entry.first] = 0;
    for (const auto& [name, unused] : mappings) {
      // A mapping missing from a run counts as nothing resident in it.
      auto median = [&](std::map<std::string, std::vector<double>>& by) {
        std::vector<double>& v = by[name];
        v.resize(kRuns, 0);
        return Median(v);
      };
      const double m = median(mineByMapping), t = median(theirsByMapping);
      if (m > 0 || t > 0) std::printf("  %-20s %10.0f %10.0f\n", name.c_str(), m, t);
    }
    if (!setting.judged) continue;
    if (ms > lessMs) {
      std::printf("FAIL: slower to its first screen than less\n");
      ++failures;
    }
    if (kb > 1.5 * lessKb) {
      std::printf("FAIL: more than 1.5 times the memory of less\n");
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
