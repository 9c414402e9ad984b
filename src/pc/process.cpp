// The process: exit-handler chain, environment look-up, and the end of the process.
#include "pc/process.h"

#include <cstdio>
#include <cstdlib>

namespace lectern {

int ExitChain::Install(Handler handler) {
  const int id = nextId_++;
  handlers_.push_back({id, std::move(handler)});
  return id;
}

void ExitChain::Remove(int id) {
  for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
    if (it->id == id) {
      handlers_.erase(it);
      return;
    }
  }
}

void ExitChain::RunAll() {
  // Each handler is taken off before it runs, so one that fails (or ends the process
  // again) is never run twice, and the ones installed before it still run.
  while (!handlers_.empty()) {
    Handler handler = std::move(handlers_.back().handler);
    handlers_.pop_back();
    try {
      if (handler) handler();
    } catch (...) {
    }
  }
}

std::string UpperCaseName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return upper;
}

RealProcess::RealProcess(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) args_.emplace_back(argv[i]);
}

// DOS keeps variable names in upper case; on Linux they are case-sensitive, so the
// upper-case name wins and the name as written is the fallback.
std::string RealProcess::GetEnv(std::string_view name) const {
  if (name.empty()) return {};
  if (const char* value = std::getenv(UpperCaseName(name).c_str())) return value;
  if (const char* value = std::getenv(std::string(name).c_str())) return value;
  return {};
}

void RealProcess::Exit(int code) {
  exits_.RunAll();
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace lectern
