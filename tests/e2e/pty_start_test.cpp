// A program started in the pseudo-terminal by a fork of the test process and by spawn
// (the start-up benchmark's way) finds the same terminal: its own session with the
// terminal as its controlling one on 0, 1 and 2 only, the window's size, the same
// environment, no signal ignored or blocked (of the standard ones: through posix_spawn the
// two realtime signals that glibc keeps for itself come ignored, and a glibc program sets
// them at its start).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pty_session.h"

namespace lectern::testing {
namespace {

TEST(PtyStart, ASpawnedProgramFindsWhatAForkedOneDoes) {
  const std::string report =
      "t=; for fd in 0 1 2; do [ -t $fd ] && t=$t$fd; done; "
      "[ -e /proc/self/fd/3 ] || t=$t-only; "
      "(exec 4</dev/tty) 2>/dev/null && t=$t-ctty; "
      "[ \"$(ps -o sid= -p $$)\" -eq $$ ] && t=$t-session; "
      "blocked=$(sed -n 's/^SigBlk:.//p' /proc/self/status); ignored=$(sed -n 's/^SigIgn:.//p' /proc/self/status); "
      "echo \"$t $(stty size) $TERM $LC_ALL ${NO_COLOR-none} ${EXTRA-} blocked $((0x$blocked)) "
      "ignored $((0x$ignored & 0x7fffffff))\"; sleep 5";
  std::vector<std::string> seen;
  for (const bool spawn : {false, true}) {
    SCOPED_TRACE(spawn ? "spawned" : "forked");
    PtyOptions options;
    options.rows = 30;
    options.columns = 100;
    options.env = {{"EXTRA", "given"}};
    options.spawn = spawn;
    PtySession session("/bin/sh", {"-c", report}, options);
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitForTextAnywhere("given"));
    session.WaitQuiet(100);
    seen.push_back(session.ScreenText());
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_NE(seen[0].find("012-only-ctty-session 30 100 xterm-256color C.UTF-8 none given blocked 0 ignored 0"),
            std::string::npos)
      << seen[0];
}

}  // namespace
}  // namespace lectern::testing
