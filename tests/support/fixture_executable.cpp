// The fixture executables: the bare viewer with a built image attached.
#include "support/fixture_executable.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "store/image_file.h"

namespace lectern::testing {

image::ImageSpec FixtureSpec(const Fixture& fixture) {
  image::ImageSpec image;
  image.shortTitle = fixture.shortTitle;
  // Scheme 1 takes the header's own colours: made unlike scheme 0's, so that Alt-C
  // (scheme 0 to 1) shows.
  image.customNormalAttr = 0x1E;
  image.customBarAttr = 0x4F;
  // Lines count from 1, so lineText(1) gives the first line; a lines value of 0 or less adds none.
  for (int k = 1; k <= fixture.lines; ++k)
    image.lines.push_back(fixture.lineText ? fixture.lineText(k) : "Line " + std::to_string(k) + " of the fixture.");
  image.sectionTitles = fixture.sectionTitles;
  image.sectionStarts = fixture.sectionStarts;
  image.infoLines = fixture.infoLines;
  return image;
}

// On failure the reason goes into error and the path comes back empty; on success error is left as
// it was, so callers test the returned path.
std::string MakeFixture(const std::string& dir, const std::string& name, const Fixture& fixture, std::string& error) {
  image::BuildResult built = image::BuildImage(FixtureSpec(fixture));
  if (built.error) {
    error = "image not built: " + built.error->message;
    return {};
  }
  // Runs only on an image that built without error, and before attaching, so its changes reach the
  // executable.
  if (fixture.forge) fixture.forge(built.image);
  const std::string barePath = std::string(LECTERN_BIN_DIR) + "/lectern-bare";
  std::ifstream in(barePath, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A file that
  // cannot be opened yields no bytes, so the empty check below catches it too.
  const std::vector<std::uint8_t> bare((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bare.empty()) {
    error = "cannot read " + barePath;
    return {};
  }
  const std::vector<std::uint8_t> bound = image::AttachImage(bare, built.image);
  const std::string path = dir + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bound.data()), static_cast<std::streamsize>(bound.size()));
  // Closing first flushes the buffer, so a late write error shows in the stream state tested next;
  // chmod runs only if that state is good.
  out.close();
  if (!out || chmod(path.c_str(), 0755) != 0) {
    error = "cannot write " + path;
    return {};
  }
  return path;
}

}  // namespace lectern::testing
