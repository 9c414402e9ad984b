// The swap engine: steps the viewer out of conventional memory while another program
// runs. Everything from the swap boundary to the top of the heap goes to expanded memory
// or a swap file, the program's block shrinks to the resident part, the program runs,
// the block grows back and the image is read back. Once the image is gone nothing can be
// reported any more: a failure to bring it back ends the process (FFh: the block cannot
// grow; FEh: the swap file; FDh: an expanded memory page).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/expanded_memory.h"
#include "pc/memory_arena.h"
#include "pc/process.h"
#include "pc/program_exec.h"

namespace lectern {

class SwapEngine {
 public:
  // Results of SwapRun besides a DOS error code of the start.
  static constexpr std::uint16_t kRan = 0;
  static constexpr std::uint16_t kSwapFailed = 1;
  // Exit codes when the viewer cannot be brought back.
  static constexpr int kExitBlockLost = 0xFF;
  static constexpr int kExitSwapFileLost = 0xFE;
  static constexpr int kExitEmsLost = 0xFD;
  // The resident block's fields: the command tail's length byte and the program path.
  static constexpr std::size_t kMaxTail = 126;
  static constexpr std::size_t kMaxPath = 63;
  static constexpr std::size_t kMaxSwapPath = 80;
  static constexpr std::size_t kEmsChunk = ExpandedMemory::kPageSize;
  static constexpr std::size_t kFileChunk = 32 * 1024;

  // ems and programs may be null: no expanded memory manager, no disk.
  SwapEngine(MemoryArena& arena, ExpandedMemory* ems, ProgramExec* programs, Process& process);
  ~SwapEngine();
  SwapEngine(const SwapEngine&) = delete;
  SwapEngine& operator=(const SwapEngine&) = delete;

  // Module start-up: puts the exit handler, which releases the swap storage, in front
  // of the ones installed before.
  void Install();

  // Sizes the image up to heapTop (a linear address) and gets storage for it: expanded
  // memory if it can, else a swap file at swapPath (empty: none). True when ready.
  [[nodiscard]] bool SwapPrepare(std::uint32_t heapTop, std::string_view swapPath);
  // Saves the image, runs the program, restores the image. 0: it ran; 1: saving or
  // shrinking failed (the image is whole and nothing ran); else the start's DOS code.
  [[nodiscard]] std::uint16_t SwapRun(std::string_view programPath, std::string_view commandLine);
  // Gives the storage back; after every run and at exit.
  void SwapRelease();
  // What the last run's request in the resident part records: the program path cut to
  // its 63 characters, the command tail to its 126.
  std::string RecordedPath() const;
  std::string RecordedTail() const;

  bool UseEms = true;
  std::int32_t SwapSize = 0;
  bool EmsInUse = false;
  bool DiskInUse = false;
  std::uint16_t EmsHandle = 0;
  std::uint16_t EmsFrame = 0;
  int SwapHandle = -1;
  std::string SwapPath;

 private:
  // The resident block's fields that the run needs while the image is away.
  struct Resident {
    std::uint8_t transferKind = 0;  // 1: expanded memory; 0: the swap file
    std::uint32_t imageSize = 0;
    std::uint16_t emsHandle = 0;
    std::uint16_t emsFrame = 0;
    int fileHandle = -1;
    std::uint16_t psp = 0;
    std::uint16_t result = kSwapFailed;
    std::uint32_t remaining = 0;
    std::uint16_t fullBlockSize = 0;
  };

  bool SaveToEms(Resident& r);
  bool SaveToFile(Resident& r);
  void RestoreFromEms(Resident& r);
  void RestoreFromFile(Resident& r);
  // The command tail and program path in the resident part, as DOS takes them.
  void BuildRequest(std::string_view programPath, std::string_view commandLine);

  MemoryArena& arena_;
  ExpandedMemory* ems_;
  ProgramExec* programs_;
  Process& process_;
  int exitHandler_ = 0;
};

}  // namespace lectern
