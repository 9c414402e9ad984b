// The end-to-end tests' terminal: the pseudo-terminal session that tests and benchmarks
// share, and the fixture executables the tests run in it.
#pragma once

#include "support/fixture_executable.h"
#include "support/pty_session.h"
