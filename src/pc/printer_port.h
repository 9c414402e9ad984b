// The printer device "LPT1": a ready test, then one job at a time taking raw bytes.
// Each host says where the bytes go (a file, a device or a print command such as the
// spooler's `lp -o raw`; the browser's print dialog); tests capture them.
#pragma once

#include <string_view>

namespace lectern {

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // The printer can take a job now.
  [[nodiscard]] virtual bool Ready() = 0;
  // Starts a job; false when the destination cannot be opened or started after all.
  [[nodiscard]] virtual bool OpenJob() = 0;
  // Bytes reach the printer unchanged. Write failures are the printer's business: the
  // caller does not hear of them.
  virtual void Write(std::string_view bytes) = 0;
  // What was written so far goes out now, as far as the destination takes it, instead of
  // waiting for the next piece: a page reaches the printer before the reader is asked
  // whether to go on, and a reader who stops there has the pages printed so far.
  virtual void HandOn() = 0;
  // Ends the job's input: what was written goes out, and a print command reads its end.
  virtual void EndInput() = 0;
  // The job's print command is still running after its input ended (a file or a device
  // never is); the caller may wait, or give up with Cancel.
  [[nodiscard]] virtual bool Running() = 0;
  // Gives the job up: what has not gone out is dropped, and a print command is stopped
  // before it reads an end of input, so that it never takes a cut-short job for a whole
  // one. Then CloseJob waits for it.
  virtual void Cancel() = 0;
  // Ends the job: what was written goes out, a print command is waited for. false when
  // the job did not reach the printer after all: a file or device refused the bytes, or
  // the print command failed (it ended with an error status or by a signal), or it ended
  // without reading all of its input (it cannot have printed what it never read).
  [[nodiscard]] virtual bool CloseJob() = 0;
};

}  // namespace lectern
