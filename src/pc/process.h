// The process: command line, environment, the exit-handler chain and the end of the
// process. The real one (the C run-time's, which both hosts have) ends the process; the
// tests have their own, which lets a test watch a viewer quit.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lectern {

// Handlers run newest first, each once, at every end of the process.
class ExitChain {
 public:
  using Handler = std::function<void()>;
  // Puts handler in front of the ones installed before it. Returns its id.
  int Install(Handler handler);
  // Takes a handler out again (a module that cleans up early).
  void Remove(int id);
  // Runs every handler still installed, newest first, and empties the chain.
  void RunAll();

 private:
  struct Entry {
    int id;
    Handler handler;
  };
  std::vector<Entry> handlers_;
  int nextId_ = 1;
};

// A handler in the chain for one scope: what an end of the process must settle while a
// job runs (a file half written, a print command), taken out again when the job is over.
class ScopedExitHandler {
 public:
  ScopedExitHandler(ExitChain& chain, ExitChain::Handler handler)
      : chain_(chain), id_(chain.Install(std::move(handler))) {}
  ~ScopedExitHandler() { chain_.Remove(id_); }
  ScopedExitHandler(const ScopedExitHandler&) = delete;
  ScopedExitHandler& operator=(const ScopedExitHandler&) = delete;

 private:
  ExitChain& chain_;
  int id_;
};

class Process {
 public:
  virtual ~Process() = default;

  // Command-line arguments after the program name.
  virtual const std::vector<std::string>& Arguments() const = 0;
  // The value of an environment variable, name matched in upper case; empty if absent.
  virtual std::string GetEnv(std::string_view name) const = 0;

  ExitChain& Exits() { return exits_; }

  // Runs the exit chain, then ends the process with code.
  [[noreturn]] virtual void Exit(int code) = 0;

 protected:
  ExitChain exits_;
};

// An environment variable's name as DOS keeps it: in upper case.
std::string UpperCaseName(std::string_view name);

class RealProcess final : public Process {
 public:
  RealProcess(int argc, char** argv);
  const std::vector<std::string>& Arguments() const override { return args_; }
  std::string GetEnv(std::string_view name) const override;
  [[noreturn]] void Exit(int code) override;

 private:
  std::vector<std::string> args_;
};

}  // namespace lectern
