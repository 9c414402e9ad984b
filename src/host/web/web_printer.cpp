// The page's printer and downloads.
#include "host/web/web_printer.h"

#include <emscripten.h>

#include <cstdio>
#include <vector>

#include "host/web/print_view.h"

namespace lectern {

namespace {

// The name an Epson stream downloads under.
constexpr const char* kEpsonFileName = "lectern-print.prn";

// clang-format off
EM_JS(void, page_download, (const char* name, const std::uint8_t* bytes, int size), {
  lectern.download(UTF8ToString(name), HEAPU8.slice(bytes, bytes + size));
});
// pages: the pages' UTF-8 texts, each ended by a 0 byte.
EM_JS(void, page_print, (const char* pages, int count), {
  var list = [], at = pages;
  for (var i = 0; i < count; ++i) {
    var text = UTF8ToString(at);
    list.push(text);
    // The step is in UTF-8 bytes, not JavaScript characters: a page holding only "é" has length 1
    // but takes 2 bytes, so with its 0 byte the next page starts 3 further on.
    at += lengthBytesUTF8(text) + 1;
  }
  lectern.printPages(list);
});
// clang-format on

}  // namespace

bool WebPrinter::OpenJob() {
  job_.clear();
  open_ = true;
  return true;
}

bool WebPrinter::CloseJob() {
  // A second close finds no open job and shows nothing, so a print is not handed to the page
  // twice.
  if (!open_) return true;
  open_ = false;
  if (IsEpsonStream(job_)) {
    page_download(kEpsonFileName, reinterpret_cast<const std::uint8_t*>(job_.data()), static_cast<int>(job_.size()));
  } else {
    const std::vector<std::string> pages = PrintViewPages(job_);
    std::string joined;
    for (const std::string& page : pages) {
      joined += page;
      // PrintViewPages drops 0 bytes from the stream, so a 0 here can only end a page; pages "A"
      // and "B" join as A, 0, B, 0.
      joined += '\0';
    }
    page_print(joined.c_str(), static_cast<int>(pages.size()));
  }
  job_.clear();
  return true;
}

std::vector<std::uint8_t> ReadPageFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // The caller cannot tell a file that fails to open from an empty one.
  if (f == nullptr) return bytes;
  std::uint8_t buffer[16384];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(f);
  return bytes;
}

void OfferWrittenFile(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadPageFile(path);
  const std::size_t slash = path.rfind('/');
  // "/out/a.txt" downloads as "a.txt"; a path without a slash is used whole.
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  page_download(name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
  std::remove(path.c_str());
}

}  // namespace lectern
