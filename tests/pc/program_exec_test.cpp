// The DOS side of program execution: DOS codes from errno, packed time stamps, and the
// command tail's arguments.
#include "pc/program_exec.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace lectern {
namespace {

// Checks the conversions between host and DOS conventions: errno values to DOS error codes, a host
// time packed and unpacked again, and a command tail cut into arguments.
TEST(DosCodes, FromErrno) {
  const std::pair<int, int> cases[] = {{ENOENT, 2},   {EACCES, 5}, {ENOMEM, 8},   {E2BIG, 8},
                                       {ENOEXEC, 11}, {EIO, 31},   {ENOTDIR, 31}, {ELOOP, 31}};
  for (const auto& [error, code] : cases) EXPECT_EQ(DosErrorFromErrno(error), code) << error;
}

TEST(DosCodes, TimeStampsPackAndUnpack) {
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so the month set as 2 must come back as 3.
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 9;
  local.tm_hour = 12;
  // A negative value lets mktime work out daylight saving time itself, so the hour holds in
  // whatever time zone the test runs.
  local.tm_isdst = -1;
  const DosDate date = UnpackDosDate(PackDosTime(std::mktime(&local)));
  EXPECT_EQ(date.year, 2024);
  EXPECT_EQ(date.month, 3);
  EXPECT_EQ(date.day, 9);
}

TEST(CommandTail, SplitsAtBlanksWithQuotesGrouping) {
  struct Case {
    const char* tail;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b", {"a", "b"}},
      {"  a   b  ", {"a", "b"}},
      {"\"two words\" x", {"two words", "x"}},
      {"pre\"fix mid\"dle", {"prefix middle"}},
      {"\"\"", {""}},
      {"a \"open quote", {"a", "open quote"}},
      {"; rm -rf x | y $(z)", {";", "rm", "-rf", "x", "|", "y", "$(z)"}},
  };
  // Quotes may open inside a word, an unclosed one runs to the end, and shell characters are
  // ordinary text.
  for (const Case& c : cases) EXPECT_EQ(SplitCommandTail(c.tail), c.args) << c.tail;
}

}  // namespace
}  // namespace lectern
