// Fixture executables: the bare viewer with a built image attached, for the end-to-end
// tests and the benchmarks to run in a pseudo-terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/image_writer.h"

namespace lectern::testing {

// What a fixture executable carries.
struct Fixture {
  std::string shortTitle = "Fixture Manual";
  int lines = 100;
  // Text of line k; default "Line k of the fixture."
  std::function<std::string(int)> lineText;
  // Section titles and the first line of each (two or more open the viewer on its menu).
  std::vector<std::string> sectionTitles;
  std::vector<std::uint16_t> sectionStarts;
  std::vector<std::string> infoLines;
  // Changes the built image before it is attached (with a checksum that fits it).
  std::function<void(std::vector<std::uint8_t>&)> forge;
};
// The document a fixture executable carries.
image::ImageSpec FixtureSpec(const Fixture& fixture);
// Writes dir/name: LECTERN_BIN_DIR "/lectern-bare" with a built image attached, made
// executable. Returns its path, or empty with the reason in error.
std::string MakeFixture(const std::string& dir, const std::string& name, const Fixture& fixture, std::string& error);

}  // namespace lectern::testing
