// How long a global find takes to reach the last line of a full-size manuscript, side
// by side with GNU less searching the same lines written out as a plain file, for two
// kinds of text: prose lines of up to 58 columns, and one word a line, where the cost of
// each line (decoding it, folding its case, the key check) counts more than the
// characters. Both programs run in a pseudo-terminal of 80x25 read back through
// libvterm, and each time runs from the key that starts the search to the moment the
// final screen stands. Also counts the bytes the viewer sends the terminal during its
// find. Exits 1 when the viewer needs more than half of less's time for either, 2 when
// it cannot run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

constexpr int kLines = 16800;    // the most lines an image indexes
constexpr int kDistinct = 1000;  // distinct lines, repeated: identical lines share their bytes
constexpr int kRuns = 15;
constexpr double kTarget = 0.5;  // the most of less's time the viewer may take

// One kind of text: its lines, the needle that only the last one holds, and the
// columns of the screen's row 12 inside and outside the match.
struct Case {
  const char* name;
  std::vector<std::string> lines;
  std::string needle;
  int needleColumn;
  int plainColumn;
};

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Prose-like lines of up to 58 columns, the same on every run, without the needle.
Case LongLines() {
  std::uint32_t seed = 4242;
  std::vector<std::string> distinct;
  while (static_cast<int>(distinct.size()) < kDistinct) distinct.push_back(lectern::bench::NextProseLine(seed, 58));
  Case c{"prose lines of up to 58 columns", {}, "zebra quartz", 31, 1};
  for (int k = 0; k < kLines - 1; ++k) c.lines.push_back(distinct[static_cast<std::size_t>(k % kDistinct)]);
  c.lines.push_back("and in the very last line the zebra quartz is found at last");
  return c;
}

// One word a line, the words of the prose in turn.
Case OneWordLines() {
  std::uint32_t seed = 4242;
  Case c{"one word a line", {}, "zebra", 1, 40};
  while (static_cast<int>(c.lines.size()) < kLines - 1) {
    const std::string line = lectern::bench::NextProseLine(seed, 70);
    for (std::size_t start = 0; start < line.size() && static_cast<int>(c.lines.size()) < kLines - 1;) {
      std::size_t end = line.find(' ', start);
      if (end == std::string::npos) end = line.size();
      c.lines.push_back(line.substr(start, end - start));
      start = end + 1;
    }
  }
  c.lines.push_back("zebra");
  return c;
}

// Looks at the screen each time output has come, until condition holds; false after
// timeoutMs.
bool WaitFine(PtySession& s, const std::function<bool()>& condition, double timeoutMs = 10000) {
  const double end = NowMs() + timeoutMs;
  while (!condition()) {
    if (NowMs() > end) return false;
    s.PumpSome(1);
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

// One program's side of a case: the keys up to the one that starts the search, then,
// timed, that key until the final screen stands.
struct Side {
  std::function<bool()> prepare;
  std::function<bool()> startAndWait;
};

// The viewer: Home, F, the text, Enter; then, timed, the Enter that answers the
// global/local question, until row 12 shows the last line and the bars are back.
Side ViewerSide(PtySession& s, const Case& c) {
  Side side;
  side.prepare = [&s, &c] {
    s.Send("\x1b[H");  // Home: back to line 1
    if (!WaitFine(s, [&] { return Trimmed(s.RowText(2)) == c.lines.front() && ScreenHas(s, "<Q>uit"); })) return false;
    s.WaitQuiet(50);
    s.Send("f");
    if (!WaitFine(s, [&] { return ScreenHas(s, "Text to find:"); })) return false;
    s.Send(c.needle + "\r");
    if (!WaitFine(s, [&] { return ScreenHas(s, "<G>lobal or <L>ocal search? G"); })) return false;
    return s.WaitQuiet(50);
  };
  side.startAndWait = [&s, &c] {
    s.Send("\r");
    return WaitFine(s, [&] {
      return Trimmed(s.RowText(12)) == c.lines.back() && s.RowText(25).find("16800") != std::string::npos &&
             ScreenHas(s, "<Q>uit") && !(s.Colours(12, c.needleColumn) == s.Colours(12, c.plainColumn));
    });
  };
  return side;
}

// less: g, "/" and the text; then, timed, the Enter that starts the search, until the
// last line is on screen and the prompt is back.
Side LessSide(PtySession& s, const Case& c) {
  // The prompt row of a screen that less has finished: its prompt, or the end mark.
  static const auto prompting = [](const std::string& row) {
    return Trimmed(row) == ":" || row.find("(END)") != std::string::npos;
  };
  Side side;
  side.prepare = [&s, &c] {
    s.Send("g");
    if (!WaitFine(s, [&] { return Trimmed(s.RowText(1)) == c.lines.front() && prompting(s.RowText(25)); }))
      return false;
    s.WaitQuiet(50);
    s.Send("/" + c.needle);
    if (!WaitFine(s, [&] { return Trimmed(s.RowText(25)) == "/" + c.needle; })) return false;
    return s.WaitQuiet(50);
  };
  side.startAndWait = [&s, &c] {
    s.Send("\r");
    // The last line alone in a row: a one-word line is also part of longer ones.
    return WaitFine(s, [&] {
      for (int row = 1; row < 25; ++row)
        if (Trimmed(s.RowText(row)) == c.lines.back()) return prompting(s.RowText(25));
      return false;
    });
  };
  return side;
}

// One timed run of a side; false when it did not reach its screens.
bool TimeOnce(PtySession& s, const Side& side, bool counted, Timing& timing) {
  if (!side.prepare()) return false;
  const std::size_t before = s.BytesSoFar();
  const double start = NowMs();
  if (!side.startAndWait()) return false;
  const double elapsed = NowMs() - start;
  s.WaitQuiet(100);
  if (!counted) return true;  // the first run warms the caches
  timing.ms.push_back(elapsed);
  timing.bytes = std::max(timing.bytes, s.BytesSoFar() - before);
  return true;
}

// Times one case in both programs; false when a session did not reach its screen.
bool RunCase(const Case& c, const std::filesystem::path& dir, bool& withinTarget) {
  const std::string plain = (dir / "manuscript.txt").string();
  std::size_t plainBytes = 0;
  {
    std::ofstream out(plain, std::ios::binary);
    for (const std::string& line : c.lines) {
      out << line << '\n';
      plainBytes += line.size() + 1;
    }
  }
  lectern::testing::Fixture fixture;
  fixture.shortTitle = "Find timing";
  fixture.lines = kLines;
  fixture.lineText = [&c](int k) { return c.lines[static_cast<std::size_t>(k - 1)]; };
  std::string error;
  const std::string program = lectern::testing::MakeFixture(dir.string(), "lectern-find", fixture, error);
  if (program.empty()) {
    std::fprintf(stderr, "find_time: %s\n", error.c_str());
    return false;
  }
  PtySession viewerSession(program, {});
  PtyOptions lessOptions;
  lessOptions.env = {{"LESS", ""}, {"LESSOPEN", ""}, {"LESSCLOSE", ""}, {"LESSHISTFILE", "-"}, {"LESSKEY", ""}};
  PtySession lessSession("/usr/bin/less", {plain}, lessOptions);
  const bool started = viewerSession.Started() && lessSession.Started() &&
                       WaitFine(viewerSession, [&] { return ScreenHas(viewerSession, "<Q>uit"); }) &&
                       WaitFine(lessSession, [&] { return Trimmed(lessSession.RowText(1)) == c.lines.front(); });
  // The two take turns, run by run, so that a machine that slows down or speeds up
  // meanwhile weighs on both alike.
  Timing viewer, less;
  const Side viewerSide = ViewerSide(viewerSession, c), lessSide = LessSide(lessSession, c);
  bool ran = started;
  for (int run = 0; run <= kRuns && ran; ++run)
    ran = TimeOnce(viewerSession, viewerSide, run > 0, viewer) && TimeOnce(lessSession, lessSide, run > 0, less);
  if (!ran) {
    std::fprintf(stderr, "find_time: a session did not reach its final screen (%s)\n", c.name);
    return false;
  }
  std::printf("global find to the last of %d lines, %s (%zu bytes as plain text), 80x25, median of %d runs\n", kLines,
              c.name, plainBytes, kRuns);
  std::printf("  lectern: %7.2f ms  (%zu bytes to the terminal)\n", viewer.Median(), viewer.bytes);
  std::printf("  less:    %7.2f ms  (%zu bytes to the terminal)\n", less.Median(), less.bytes);
  const double ratio = less.Median() > 0 ? viewer.Median() / less.Median() : 0;
  std::printf("  ratio lectern / less: %.2f (target at most %.2f)\n", ratio, kTarget);
  withinTarget = ratio <= kTarget;
  return true;
}

}  // namespace

int main() {
  if (access("/usr/bin/less", X_OK) != 0) {
    std::fprintf(stderr, "find_time: GNU less is not installed (scripts/install-deps installs it)\n");
    return 2;
  }
  const lectern::testing::TempDirectory scratch;
  if (scratch.Path().empty()) {
    std::fprintf(stderr, "find_time: cannot make a temporary directory\n");
    return 2;
  }
  const std::filesystem::path dir = scratch.Path();
  bool allWithin = true, ran = true;
  for (const Case& c : {LongLines(), OneWordLines()}) {
    bool within = false;
    ran = RunCase(c, dir, within) && ran;
    allWithin = allWithin && within;
  }
  if (!ran) return 2;
  return allWithin ? 0 : 1;
}
