// Putting the web viewer's page together.
#include "webpage/page_pack.h"

#include <zlib.h>

#include <cstdlib>
#include <vector>

#if LECTERN_HAVE_ZOPFLI
#include <zopfli/zopfli.h>
#endif

#include "text/base64.h"

namespace lectern::webpage {

namespace {

std::optional<std::vector<std::uint8_t>> ZlibDeflate(std::span<const std::uint8_t> bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> deflated(size);
  if (compress2(deflated.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return std::nullopt;
  }
  deflated.resize(size);
  return deflated;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Deflate(std::span<const std::uint8_t> bytes) {
  std::optional<std::vector<std::uint8_t>> deflated = ZlibDeflate(bytes);
#if LECTERN_HAVE_ZOPFLI
  // Zopfli searches far longer than zlib for the shortest stream (about two seconds for
  // the module, once a build) and writes one that any inflater reads, some 5 % shorter;
  // zlib's is kept where it is not.
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  unsigned char* out = nullptr;
  std::size_t size = 0;
  ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, bytes.data(), bytes.size(), &out, &size);
  if (out && size > 0 && (!deflated || size < deflated->size())) deflated.emplace(out, out + size);
  std::free(out);
#endif
  return deflated;
}

std::optional<std::string> PackPage(std::string_view shell, std::string_view script, std::span<const std::uint8_t> wasm,
                                    std::string& error) {
  const std::size_t at = shell.find(kScriptPlaceholder);
  if (at == std::string_view::npos || shell.find(kScriptPlaceholder, at + 1) != std::string_view::npos) {
    error = "the page's shell must hold " + std::string(kScriptPlaceholder) + " once";
    return std::nullopt;
  }
  if (script.find("</script") != std::string_view::npos) {
    error = "the module's script holds </script and cannot stand inline";
    return std::nullopt;
  }
  const std::optional<std::vector<std::uint8_t>> deflated = Deflate(wasm);
  if (!deflated) {
    error = "the module cannot be compressed";
    return std::nullopt;
  }
  std::string page(shell.substr(0, at));
  page += "<script id=\"lectern-module\" type=\"application/octet-stream\">";
  page += Base64(*deflated);
  page += "</script>\n<script>\n";
  // Some hundred of the script's three hundred functions run before the first screen,
  // and more before its first frame. Asked to, V8 compiles them all with the script,
  // instead of passing over each quickly and compiling it in full when first called: the
  // script starts some 2 ms later and the steps after it make that up (the first screen
  // as soon or up to a millisecond sooner, its first frame 0.5 to 3 ms sooner, measured
  // side by side). Browsers without the hint read a comment.
  page += kCompileAllHint;
  page += '\n';
  page += script;
  page += "\n</script>";
  page += shell.substr(at + kScriptPlaceholder.size());
  return page;
}

}  // namespace lectern::webpage
