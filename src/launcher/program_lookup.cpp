// Program lookup along the current directory and PATH, the swap file's name, and the
// choice between a swapped-out and a direct run.
#include "launcher/program_lookup.h"

#include "pc/dos_files.h"
#include "pc/locale_text.h"

namespace lectern {

bool IsStaleSwapFile(std::uint32_t stamp, LocalDate today) {
  const DosDate file = UnpackDosDate(stamp);
  return file.day < today.day - 1 || file.month < today.month - 1;
}

std::string ProgramLookup::FindProgram(const std::string& name) const {
  if (name.empty()) return {};
  // As given first (a directory of that name counts too: its run then fails).
  if (const std::optional<std::string> found = ResolveDosPath(name)) return *found;
  const std::string path = process_.GetEnv("PATH");
  std::string found = FileSearch(name, path);
  // Extensions only for a name without a dot anywhere; ".com" along the whole list
  // before ".exe".
  if (found.empty() && name.find('.') == std::string::npos) {
    found = FileSearch(name + ".com", path);
    if (found.empty()) found = FileSearch(name + ".exe", path);
  }
  return found.empty() ? std::string() : FExpand(found);
}

std::string ProgramLookup::ChooseSwapPath() {
  if (programs_ == nullptr) return {};
  const std::string dir = programs_->SwapDirectory();
  if (dir.empty()) return {};
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  // Each digit is looked at once, and once more after its stale file went: the look
  // always ends.
  for (int looks = 0; looks < 20; ++looks) {
    char& digit = SwapFileName[kDigit];
    const std::string path = prefix + SwapFileName;
    const std::optional<std::uint32_t> stamp = programs_->FindFirst(path);
    if (!stamp) break;
    // A stale file is erased and its name taken; one that will not go is passed over
    // like a file in use.
    if (IsStaleSwapFile(*stamp, clock_.Today()) && programs_->Erase(path) == 0) continue;
    if (digit < '9') ++digit;
    // The last digit is taken without a look: a file of that name, if any, is refused
    // when the swap file is created, and the program then runs without a swap.
    if (digit >= '9') break;
  }
  return prefix + SwapFileName;
}

void ProgramLookup::RunDirect(const std::string& name, const std::string& parameters) {
  if (programs_ == nullptr) {
    RunResult = dos::kGeneralFailure;
    return;
  }
  RunResult = static_cast<std::uint16_t>(programs_->Run(name, parameters));
}

void ProgramLookup::RunProgram(const ShortString& nameText, const ShortString& parametersText, bool noSwap) {
  if (nameText.empty()) {
    RunResult = dos::kFileNotFound;
    return;
  }
  // The system's names and arguments are in the locale's encoding, not the PC's: the
  // program is looked for, and gets its arguments, as the reader's own file names read.
  // A character the locale cannot hold names no file and reaches no program.
  const std::optional<std::string> localName = LocaleText(nameText.view());
  const std::optional<std::string> localParameters = LocaleText(parametersText.view());
  if (!localName || !localParameters) {
    RunResult = dos::kInvalidData;
    return;
  }
  // DOS takes a command line of 126 characters; a longer one is not run cut short, which
  // would hand the program other arguments (another file to work on) than the launch line
  // names. Counted as the launch line has them, whatever the locale's encoding makes of them.
  if (parametersText.size() > kMaxTail) {
    RunResult = dos::kBadFormat;
    return;
  }
  std::string name = *localName;
  const std::string& parameters = *localParameters;
  const std::string found = FindProgram(name);
  if (found.empty()) {
    // Still tried under its own name: the run's outcome then replaces this.
    RunResult = dos::kFileNotFound;
  } else {
    name = found;
  }

  const std::string swapPath = ChooseSwapPath();
  if (!noSwap && hooks.prepare && hooks.run && hooks.prepare(heapTop_, swapPath)) {
    RunResult = hooks.run(name, parameters);
    if (hooks.release) hooks.release();
  } else {
    RunDirect(name, parameters);
  }
}

}  // namespace lectern
