// The tests' printer: a job is opened only when the test lets it be.
#include "support/captured_printer.h"

namespace lectern {

bool CapturedPrinter::OpenJob() {
  if (!opens) return false;
  jobs.emplace_back();
  handedOn = 0;
  open = true;
  return true;
}

void CapturedPrinter::Write(std::string_view bytes) {
  if (open) jobs.back().append(bytes);
}

}  // namespace lectern
