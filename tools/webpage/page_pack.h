// The web viewer's page put together: the page's shell with the module's script inline
// and its WebAssembly beside it, deflated (zlib format) and in base64, for the page's
// script to inflate in the browser. Deflated, the module takes a third of the room that
// plain base64 takes, even after a web server's gzip.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lectern::webpage {

// Where the shell takes the module's script.
constexpr std::string_view kScriptPlaceholder = "{{{ SCRIPT }}}";

// The first line of the page's script: the hint that V8 (Chrome, Edge) takes to compile
// every function of the script at once.
constexpr std::string_view kCompileAllHint = "//# allFunctionsCalledOnLoad";

// bytes in the zlib format, as short as this build can make them: the shorter of
// Zopfli's stream (where the build found Zopfli) and zlib's at its best; nullopt when
// they cannot be compressed.
std::optional<std::vector<std::uint8_t>> Deflate(std::span<const std::uint8_t> bytes);

// The page, or nullopt with error set: a shell without exactly one placeholder, or a
// script that would end its own script element.
std::optional<std::string> PackPage(std::string_view shell, std::string_view script, std::span<const std::uint8_t> wasm,
                                    std::string& error);

}  // namespace lectern::webpage
