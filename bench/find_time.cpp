// How long a global find takes to reach the last line of a full-size manuscript, side
// by side with GNU less searching the same lines written out as a plain file. Both run
// in a pseudo-terminal of 80x25 read back through libvterm, and each time runs from the
// key that starts the search to the moment the final screen stands. Also counts the
// bytes the viewer sends the terminal during its find. Exits 1 when the viewer needs
// more than half of less's time, 2 when it cannot run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "prose.h"
#include "support/fixture_executable.h"
#include "support/pty_session.h"
#include "support/temp_directory.h"

namespace {

using lectern::testing::PtyOptions;
using lectern::testing::PtySession;
using lectern::testing::Trimmed;

constexpr int kLines = 16800;     // the most lines an image indexes
constexpr int kDistinct = 1000;   // distinct lines, repeated: identical lines share their bytes
constexpr int kRuns = 7;
const std::string kNeedle = "zebra quartz";
const std::string kLastLine = "and in the very last line the zebra quartz is found at last";
constexpr int kNeedleColumn = 31;  // where the needle stands in the last line

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Prose-like lines of up to 58 columns, the same on every run, without the needle.
std::vector<std::string> MakeLines() {
  std::uint32_t seed = 4242;
  std::vector<std::string> distinct;
  while (static_cast<int>(distinct.size()) < kDistinct) distinct.push_back(lectern::bench::NextProseLine(seed, 58));
  std::vector<std::string> lines;
  for (int k = 0; k < kLines - 1; ++k) lines.push_back(distinct[static_cast<std::size_t>(k % kDistinct)]);
  lines.push_back(kLastLine);
  return lines;
}

// Reads in steps of a millisecond until condition holds; false after timeoutMs.
bool WaitFine(PtySession& s, const std::function<bool()>& condition, double timeoutMs = 10000) {
  const double end = NowMs() + timeoutMs;
  while (!condition()) {
    if (NowMs() > end) return false;
    s.Pump(1);
  }
  return true;
}

bool ScreenHas(PtySession& s, const std::string& text) { return s.ScreenText().find(text) != std::string::npos; }

struct Timing {
  std::vector<double> ms;
  std::size_t bytes = 0;
  double Median() const {
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
};

// The viewer: F, the text, Enter; then, timed, the Enter that answers the global/local
// question, until row 12 shows the last line and the bars are back.
bool TimeViewer(const std::string& program, const std::string& firstLine, Timing& timing) {
  PtySession s(program, {});
  if (!s.Started() || !WaitFine(s, [&] { return ScreenHas(s, "<Q>uit"); })) return false;
  for (int run = 0; run <= kRuns; ++run) {
    s.Send("\x1b[H");  // Home: back to line 1
    if (!WaitFine(s, [&] { return Trimmed(s.RowText(2)) == firstLine && ScreenHas(s, "<Q>uit"); })) return false;
    s.WaitQuiet(50);
    s.Send("f");
    if (!WaitFine(s, [&] { return ScreenHas(s, "Text to find:"); })) return false;
    s.Send(kNeedle + "\r");
    if (!WaitFine(s, [&] { return ScreenHas(s, "<G>lobal or <L>ocal search? G"); })) return false;
    s.WaitQuiet(50);
    const std::size_t before = s.BytesSoFar();
    const double start = NowMs();
    s.Send("\r");
    const bool done = WaitFine(s, [&] {
      return Trimmed(s.RowText(12)) == kLastLine && s.RowText(25).find("16800") != std::string::npos &&
             ScreenHas(s, "<Q>uit") && !(s.Colours(12, kNeedleColumn) == s.Colours(12, 1));
    });
    const double elapsed = NowMs() - start;
    if (!done) return false;
    s.WaitQuiet(100);
    if (run == 0) continue;  // the first run warms the caches
    timing.ms.push_back(elapsed);
    timing.bytes = std::max(timing.bytes, s.BytesSoFar() - before);
  }
  return true;
}

// less: "/" and the text; then, timed, the Enter that starts the search, until the last
// line is on screen and the prompt is back.
bool TimeLess(const std::string& file, const std::string& firstLine, Timing& timing) {
  // The prompt row of a screen that less has finished: its prompt, or the end mark.
  auto prompting = [](const std::string& row) { return Trimmed(row) == ":" || row.find("(END)") != std::string::npos; };
  PtyOptions options;
  options.env = {{"LESS", ""}, {"LESSOPEN", ""}, {"LESSCLOSE", ""}, {"LESSHISTFILE", "-"}, {"LESSKEY", ""}};
  PtySession s("/usr/bin/less", {file}, options);
  if (!s.Started() || !WaitFine(s, [&] { return Trimmed(s.RowText(1)) == firstLine; })) return false;
  for (int run = 0; run <= kRuns; ++run) {
    s.Send("g");
    if (!WaitFine(s, [&] { return Trimmed(s.RowText(1)) == firstLine && prompting(s.RowText(25)); })) return false;
    s.WaitQuiet(50);
    s.Send("/" + kNeedle);
    if (!WaitFine(s, [&] { return Trimmed(s.RowText(25)) == "/" + kNeedle; })) return false;
    s.WaitQuiet(50);
    const std::size_t before = s.BytesSoFar();
    const double start = NowMs();
    s.Send("\r");
    const bool done = WaitFine(s, [&] { return ScreenHas(s, kLastLine) && prompting(s.RowText(25)); });
    const double elapsed = NowMs() - start;
    if (!done) return false;
    s.WaitQuiet(100);
    if (run == 0) continue;
    timing.ms.push_back(elapsed);
    timing.bytes = std::max(timing.bytes, s.BytesSoFar() - before);
  }
  return true;
}

}  // namespace

int main() {
  if (access("/usr/bin/less", X_OK) != 0) {
    std::fprintf(stderr, "find_time: GNU less is not installed (scripts/install-deps installs it)\n");
    return 2;
  }
  const std::vector<std::string> lines = MakeLines();
  const lectern::testing::TempDirectory scratch;
  if (scratch.Path().empty()) {
    std::fprintf(stderr, "find_time: cannot make a temporary directory\n");
    return 2;
  }
  const std::filesystem::path dir = scratch.Path();
  const std::string plain = (dir / "manuscript.txt").string();
  std::size_t plainBytes = 0;
  {
    std::ofstream out(plain, std::ios::binary);
    for (const std::string& line : lines) {
      out << line << '\n';
      plainBytes += line.size() + 1;
    }
  }
  lectern::testing::Fixture fixture;
  fixture.shortTitle = "Find timing";
  fixture.lines = kLines;
  fixture.lineText = [&lines](int k) { return lines[static_cast<std::size_t>(k - 1)]; };
  std::string error;
  const std::string program = lectern::testing::MakeFixture(dir.string(), "lectern-find", fixture, error);
  if (program.empty()) {
    std::fprintf(stderr, "find_time: %s\n", error.c_str());
    return 2;
  }

  Timing viewer, less;
  const bool ran = TimeViewer(program, lines.front(), viewer) && TimeLess(plain, lines.front(), less);
  if (!ran) {
    std::fprintf(stderr, "find_time: a session did not reach its final screen\n");
    return 2;
  }

  std::printf("global find to the last of %d lines (%zu bytes as plain text), 80x25, median of %d runs\n", kLines,
              plainBytes, kRuns);
  std::printf("  lectern: %7.2f ms  (%zu bytes to the terminal)\n", viewer.Median(), viewer.bytes);
  std::printf("  less:    %7.2f ms  (%zu bytes to the terminal)\n", less.Median(), less.bytes);
  const double ratio = less.Median() > 0 ? viewer.Median() / less.Median() : 0;
  std::printf("  ratio lectern / less: %.2f (target at most 0.50)\n", ratio);
  return ratio <= 0.5 ? 0 : 1;
}
