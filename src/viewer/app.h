// The viewer as a whole: what the entry point hands it, and the run itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/process.h"
#include "pc/services.h"
#include "pc/terminal.h"
#include "pc/video_bios.h"
#include "text/error.h"

namespace lectern {

// The machine the viewer runs on. The entry picks real services, tests pick theirs.
struct Machine {
  Process& process;
  Terminal& terminal;
  Clock& clock;
  DisplayProfile profile;  // the display adapter the viewer sees
  std::uint8_t* image;     // the manuscript image in place (kImageSize bytes, writable)
  Services services;       // what the commands above the viewer core use of the PC
};

// Builds the console and toolkit over the machine, runs start-up, the key loop and
// shutdown, and ends the process with exit code 0 through machine.process.Exit.
[[noreturn]] void RunViewer(Machine& machine);

class Viewer;
// Puts the commands of the layers above the viewer core (find, output, menus, help,
// launcher) into the viewer's hooks. It runs after the toolkit is built and before
// start-up, so start-up can already open the menu.
using CommandInstaller = std::function<void(Viewer&)>;
[[noreturn]] void RunViewer(Machine& machine, const CommandInstaller& install);

// The command-line colour scheme: kSchemeArgumentIgnored when the argument list is to be
// ignored (none, or more than one), kSchemeArgumentInvalid when the one argument is not a
// scheme number 0..image::kLastScheme (the first six characters are read as a whole
// number), else the number.
constexpr int kSchemeArgumentIgnored = -1;
constexpr int kSchemeArgumentInvalid = -2;
int ParseSchemeArgument(const std::vector<std::string>& args);

// The one check of the command line's colour scheme, made by the entry before it takes
// the terminal: the answer to an argument that is not a scheme number ("Valid colours
// 0..18"), which the entry shows on its normal screen before it ends with exit code 0;
// none when the viewer may start. Start-up then never sees an invalid number.
[[nodiscard]] Error SchemeArgumentRefusal(const std::vector<std::string>& args);

// A line to open the text at, given from outside (the web page's address): a whole
// number of at most nine digits, nothing else, from 1 on; a number past lastLine gives
// lastLine (the book may have grown shorter since the place was kept).
// kLineArgumentInvalid for anything else.
constexpr int kLineArgumentInvalid = -1;
int ParseLineArgument(std::string_view text, int lastLine);

}  // namespace lectern
