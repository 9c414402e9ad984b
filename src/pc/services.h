// The PC's services beyond the console and the keyboard: conventional memory, expanded
// memory, the printer, program execution and what the host does with the files the
// reader names. Each host's entry hands the viewer its own and the tests their doubles;
// the commands above the viewer core take what they need from here and never pick an
// implementation themselves.
#pragma once

#include <functional>
#include <string>

namespace lectern {

class MemoryArena;
class ExpandedMemory;
class PrinterPort;
class ProgramExec;
struct FileHooks;

// Each pointer is owned by whoever built the record (the entry, a test rig) and lives
// for the whole run. A null service is one this machine does not have: a command that
// needs it answers as the PC would without it (no expanded memory, no printer...).
struct Services {
  MemoryArena* arena = nullptr;              // conventional memory; the manuscript image lives in it
  ExpandedMemory* expandedMemory = nullptr;  // the expanded memory manager (the launcher's swap)
  PrinterPort* printer = nullptr;            // the printer device "LPT1" (printing)
  ProgramExec* programs = nullptr;           // program execution, the swap directory and its files (the launcher)
  const FileHooks* files = nullptr;  // where the reader's file names lead, who hears of each file written (send)
  // The help file's full path (empty: none) where the machine knows it without a search
  // (the web page, which put it there); unset, start-up searches the current directory
  // and PATH.
  std::function<std::string()> helpLookup;
};

}  // namespace lectern
