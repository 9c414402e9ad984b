// A printer for tests: every job's bytes kept, and the printer's answers set by the test.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/printer_port.h"

namespace lectern {

// A printer for tests: keeps every job's bytes.
class CapturedPrinter final : public PrinterPort {
 public:
  bool Ready() override { return ready; }
  bool OpenJob() override;
  void Write(std::string_view bytes) override;
  void HandOn() override { handedOn = Bytes().size(); }
  void EndInput() override { handedOn = Bytes().size(); }
  bool Running() override {
    if (onRunning) onRunning();
    return !cancelled && runsFor-- > 0;
  }
  void Cancel() override { cancelled = true; }
  bool CloseJob() override {
    if (open && !cancelled) handedOn = Bytes().size();
    open = false;
    return closes && !cancelled;
  }

  // All bytes of the last job (or of the one in progress).
  const std::string& Bytes() const { return jobs.empty() ? empty_ : jobs.back(); }

  bool ready = true;
  bool opens = true;   // false: OpenJob fails although Ready said yes
  bool closes = true;  // false: the job fails at its end (a print command's error)
  int runsFor = 0;     // how many looks find the print command still running
  bool cancelled = false;
  std::function<void()> onRunning;  // called at every look
  bool open = false;
  std::vector<std::string> jobs;
  std::size_t handedOn = 0;  // how much of the last job has gone out

 private:
  std::string empty_;
};

}  // namespace lectern
