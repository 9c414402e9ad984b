// lectern-web-pack SHELL SCRIPT WASM OUT: writes the web viewer's page (see page_pack.h).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "webpage/page_pack.h"

namespace {

// Binary mode keeps the bytes as they are on disk. An empty file succeeds and leaves bytes empty.
bool ReadAll(const char* path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program name, so four arguments make 5. Wrong usage exits with 2, later
  // failures with 1.
  if (argc != 5) {
    std::fprintf(stderr, "usage: lectern-web-pack SHELL SCRIPT WASM OUT\n");
    return 2;
  }
  std::string shell, script, wasm;
  // The list holds const copies of the pairs, so pointers are needed for ReadAll to fill the
  // strings themselves.
  for (auto [path, bytes] : {std::pair{argv[1], &shell}, std::pair{argv[2], &script}, std::pair{argv[3], &wasm}}) {
    if (!ReadAll(path, *bytes)) {
      std::fprintf(stderr, "lectern-web-pack: cannot read %s\n", path);
      return 1;
    }
  }
  std::string error;
  const std::vector<std::uint8_t> module(wasm.begin(), wasm.end());
  const std::optional<std::string> page = lectern::webpage::PackPage(shell, script, module, error);
  if (!page) {
    std::fprintf(stderr, "lectern-web-pack: %s\n", error.c_str());
    return 1;
  }
  // Written beside the target and renamed into place, so a failed build leaves no half page.
  const std::string out = argv[4], part = out + ".part";
  {
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    file.write(page->data(), static_cast<std::streamsize>(page->size()));
    // A failed open or write leaves the stream in a failed state, so this one test covers them as
    // well as the flush.
    if (!file.flush()) {
      std::fprintf(stderr, "lectern-web-pack: cannot write %s\n", part.c_str());
      std::remove(part.c_str());
      return 1;
    }
  }
  if (std::rename(part.c_str(), out.c_str()) != 0) {
    // Reported before the cleanup, since std::remove may overwrite the errno that perror prints.
    std::perror(out.c_str());
    std::remove(part.c_str());
    return 1;
  }
  return 0;
}
