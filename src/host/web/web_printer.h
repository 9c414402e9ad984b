// The page's printer and downloads: a print's bytes are made exactly as on a PC; an HP
// stream is then shown, page by page, in the browser's print dialog and an Epson stream
// is offered as a file; a file the viewer writes is offered as a download.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/printer_port.h"

namespace lectern {

class WebPrinter final : public PrinterPort {
 public:
  // The page is always ready to print.
  bool Ready() override { return true; }
  bool OpenJob() override;
  void Write(std::string_view bytes) override { job_ += bytes; }
  // The page shows a print as a whole, once it has ended.
  void HandOn() override {}
  // The page has no print command to wait for: the job is shown when it is closed.
  void EndInput() override {}
  bool Running() override { return false; }
  void Cancel() override { job_.clear(); }
  bool CloseJob() override;

 private:
  std::string job_;
  bool open_ = false;
};

// Offers the file the viewer has just written (path in the page's file system) as a
// download under its name, and removes it: the next send of that name finds no file, so
// the page never asks whether to append to one the reader cannot see.
void OfferWrittenFile(const std::string& path);

// The bytes of a file in the page's file system; empty when it cannot be read.
std::vector<std::uint8_t> ReadPageFile(const std::string& path);

}  // namespace lectern
