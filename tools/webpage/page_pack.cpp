// Putting the web viewer's page together.
#include "webpage/page_pack.h"

#include <zlib.h>

#include <vector>

#include "text/base64.h"

namespace lectern::webpage {

std::optional<std::string> PackPage(std::string_view shell, std::string_view script,
                                    std::span<const std::uint8_t> wasm, std::string& error) {
  const std::size_t at = shell.find(kScriptPlaceholder);
  if (at == std::string_view::npos || shell.find(kScriptPlaceholder, at + 1) != std::string_view::npos) {
    error = "the page's shell must hold " + std::string(kScriptPlaceholder) + " once";
    return std::nullopt;
  }
  if (script.find("</script") != std::string_view::npos) {
    error = "the module's script holds </script and cannot stand inline";
    return std::nullopt;
  }
  uLongf size = compressBound(static_cast<uLong>(wasm.size()));
  std::vector<std::uint8_t> deflated(size);
  if (compress2(deflated.data(), &size, wasm.data(), static_cast<uLong>(wasm.size()), Z_BEST_COMPRESSION) != Z_OK) {
    error = "the module cannot be compressed";
    return std::nullopt;
  }
  deflated.resize(size);
  std::string page(shell.substr(0, at));
  page += "<script id=\"lectern-module\" type=\"application/octet-stream\">";
  page += Base64(deflated);
  page += "</script>\n<script>\n";
  page += script;
  page += "\n</script>";
  page += shell.substr(at + kScriptPlaceholder.size());
  return page;
}

}  // namespace lectern::webpage
