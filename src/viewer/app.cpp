// The viewer's entry points: the run over a machine, and the command-line scheme.
#include "viewer/app.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "store/image.h"
#include "viewer/startup.h"
#include "viewer/viewer.h"

namespace lectern {

namespace {

constexpr std::size_t kSchemeDigits = 6;  // only the first six characters are read
constexpr std::size_t kLineDigits = 9;    // more than any line count, less than an int holds

}  // namespace

Toolkit::Toolkit(Terminal& terminal, Clock& clock, Process& process, DisplayProfile profile)
    : memory(terminal.Rows()),
      bios(profile),
      console(memory, bios, terminal, clock, process),
      screen(memory, bios),
      windows(screen, console),
      keyboard(console, screen) {
  keyboard.DetectDisplay();
}

void RunViewer(Machine& machine) { RunViewer(machine, CommandInstaller()); }

void RunViewer(Machine& machine, const CommandInstaller& install) {
  Toolkit toolkit(machine.terminal, machine.clock, machine.process, machine.profile);
  image::Manuscript manuscript(machine.image);
  Viewer viewer(toolkit, machine.process, manuscript);
  viewer.services = machine.services;
  if (install) install(viewer);
  Run(viewer);
}

int ParseSchemeArgument(const std::vector<std::string>& args) {
  if (args.size() != 1) return kSchemeArgumentIgnored;
  const std::string text = args[0].substr(0, kSchemeDigits);
  // The whole text must be a number: an optional sign, then digits, nothing else.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return kSchemeArgumentInvalid;
  int value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return kSchemeArgumentInvalid;
    value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  return value >= 0 && value <= image::kLastScheme ? value : kSchemeArgumentInvalid;
}

Error SchemeArgumentRefusal(const std::vector<std::string>& args) {
  if (ParseSchemeArgument(args) != kSchemeArgumentInvalid) return std::nullopt;
  return "Valid colours 0.." + std::to_string(image::kLastScheme);
}

int ParseLineArgument(std::string_view text, int lastLine) {
  if (text.empty() || text.size() > kLineDigits) return kLineArgumentInvalid;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return kLineArgumentInvalid;
    value = value * 10 + (c - '0');
  }
  if (value < 1) return kLineArgumentInvalid;
  return std::min(value, std::max(lastLine, 1));
}

}  // namespace lectern
