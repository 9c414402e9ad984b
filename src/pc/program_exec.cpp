// The DOS side of program execution: error codes, packed time stamps and the command
// tail split into arguments.
#include "pc/program_exec.h"

#include <cerrno>

namespace lectern {

int DosErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return dos::kFileNotFound;
    case EACCES: return dos::kAccessDenied;
    case ENOMEM:
    case E2BIG: return dos::kNotEnoughMemory;
    case ENOEXEC: return dos::kBadFormat;
    default: return dos::kGeneralFailure;
  }
}

std::uint32_t PackDosTime(std::time_t time) {
  std::tm local{};
  // A time that cannot be converted gives stamp 0, which UnpackDosDate reads as year 1980, month
  // 0, day 0.
  if (localtime_r(&time, &local) == nullptr) return 0;
  // Years before 1980 are held at 0 while month and day stay: 5 March 1975 packs as 5 March 1980.
  const int year = local.tm_year + 1900 < 1980 ? 0 : local.tm_year + 1900 - 1980;
  // tm_mon counts from 0, DOS months from 1. 17 May 2024 gives 44 << 9 | 5 << 5 | 17 = 0x58B1.
  const std::uint32_t date = static_cast<std::uint32_t>((year & 0x7F) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  const std::uint32_t clock = static_cast<std::uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | clock;
}

DosDate UnpackDosDate(std::uint32_t stamp) {
  const std::uint32_t date = stamp >> 16;
  return DosDate{static_cast<int>(1980 + (date >> 9)), static_cast<int>((date >> 5) & 0x0F),
                 static_cast<int>(date & 0x1F)};
}

std::vector<std::string> SplitCommandTail(std::string_view tail) {
  std::vector<std::string> args;
  std::string current;
  // Kept apart from current, which is empty both between arguments and just after an opening
  // quote.
  bool inArgument = false;
  bool quoted = false;
  for (const char c : tail) {
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;  // "" is an empty argument
    } else if (c == ' ' && !quoted) {
      // A run of blanks adds nothing, since only the first one finds an argument open.
      if (inArgument) args.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      // Quotes do not end an argument, so a"b c"d comes out as the single argument ab cd.
      current += c;
      inArgument = true;
    }
  }
  // The last argument has no blank after it; one whose quote is never closed is also kept, up to
  // the tail's end.
  if (inArgument) args.push_back(current);
  return args;
}

}  // namespace lectern
