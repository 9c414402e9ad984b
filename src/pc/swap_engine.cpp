// The swap engine over the arena: storage for the image, the transfers in expanded
// memory pages and swap-file chunks, the block resize around the run, and the release.
#include "pc/swap_engine.h"

#include <algorithm>
#include <cstring>

namespace lectern {

namespace {

// Where the run's request lies in the resident part, after the manager's device name.
constexpr std::size_t kTailAt = MemoryArena::kResidentOffset + 0x40;  // length, text, 0Dh
constexpr std::size_t kTailField = 128;
constexpr std::size_t kPathAt = kTailAt + kTailField;  // text, zero byte
constexpr std::size_t kPathField = 64;
constexpr std::size_t kFcbAt = kPathAt + kPathField;  // two FCBs and the EXEC block
constexpr std::size_t kFcbField = 2 * 16 + 14;
static_assert(kFcbAt + kFcbField + 128 <= MemoryArena::kSwapBoundary, "the resident block and its stack fit");

constexpr std::uint32_t Paragraphs(std::size_t bytes) {
  return static_cast<std::uint32_t>((bytes + MemoryArena::kParagraph - 1) / MemoryArena::kParagraph);
}

}  // namespace

SwapEngine::SwapEngine(MemoryArena& arena, ExpandedMemory* ems, ProgramExec* programs, Process& process)
    : arena_(arena), ems_(ems), programs_(programs), process_(process) {}

SwapEngine::~SwapEngine() {
  if (exitHandler_ != 0) process_.Exits().Remove(exitHandler_);
  SwapRelease();
}

void SwapEngine::Install() {
  if (exitHandler_ != 0) return;
  exitHandler_ = process_.Exits().Install([this] {
    exitHandler_ = 0;
    SwapRelease();
  });
}

bool SwapEngine::SwapPrepare(std::uint32_t heapTop, std::string_view swapPath) {
  if (EmsInUse || DiskInUse) return false;
  SwapSize = static_cast<std::int32_t>(heapTop) - static_cast<std::int32_t>(MemoryArena::kSwapBoundary);
  if (SwapSize <= 0) return false;

  if (UseEms && ems_ != nullptr && ems_->Present()) {
    const auto pages = static_cast<std::uint16_t>((SwapSize + kEmsChunk - 1) / kEmsChunk);
    std::uint16_t handle = 0;
    if (ems_->AllocatePages(pages, handle) == ExpandedMemory::kOk) {
      EmsHandle = handle;
      EmsInUse = true;
      std::uint16_t frame = 0;
      if (ems_->GetPageFrame(frame) == ExpandedMemory::kOk) {
        EmsFrame = frame;
        return true;
      }
      // Pages but no window onto them: give them back and use the disk.
      (void)ems_->FreePages(EmsHandle);
      EmsInUse = false;
    }
  }

  if (!swapPath.empty() && programs_ != nullptr) {
    SwapPath = std::string(swapPath.substr(0, kMaxSwapPath));
    const std::int64_t free = programs_->FreeSpace(SwapPath);
    int handle = -1;
    if (free > SwapSize && programs_->CreateSwapFile(SwapPath, handle) == 0) {
      SwapHandle = handle;
      DiskInUse = true;
      return true;
    }
  }
  return false;
}

bool SwapEngine::SaveToEms(Resident& r) {
  (void)ems_->SavePageMap(r.emsHandle);
  std::size_t at = MemoryArena::kSwapBoundary;
  for (std::uint16_t page = 0; r.remaining > 0; ++page) {
    if (ems_->MapPage(0, page, r.emsHandle) != ExpandedMemory::kOk) {
      (void)ems_->RestorePageMap(r.emsHandle);
      return false;
    }
    const std::size_t count = std::min<std::size_t>(kEmsChunk, r.remaining);
    std::memcpy(ems_->Frame(0), arena_.Bytes().data() + at, count);
    at += count;
    r.remaining -= static_cast<std::uint32_t>(count);
  }
  (void)ems_->RestorePageMap(r.emsHandle);
  r.transferKind = 1;
  return true;
}

bool SwapEngine::SaveToFile(Resident& r) {
  if (programs_->Rewind(r.fileHandle) != 0) return false;
  std::size_t at = MemoryArena::kSwapBoundary;
  while (r.remaining > 0) {
    const std::size_t count = std::min<std::size_t>(kFileChunk, r.remaining);
    std::size_t written = 0;
    if (programs_->Write(r.fileHandle, arena_.Bytes().data() + at, count, written) != 0 || written != count)
      return false;
    at += count;
    r.remaining -= static_cast<std::uint32_t>(count);
  }
  r.transferKind = 0;
  (void)programs_->Commit(r.fileHandle);
  return true;
}

void SwapEngine::RestoreFromEms(Resident& r) {
  (void)ems_->SavePageMap(r.emsHandle);
  std::size_t at = MemoryArena::kSwapBoundary;
  for (std::uint16_t page = 0; r.remaining > 0; ++page) {
    if (ems_->MapPage(0, page, r.emsHandle) != ExpandedMemory::kOk) process_.Exit(kExitEmsLost);
    const std::size_t count = std::min<std::size_t>(kEmsChunk, r.remaining);
    std::memcpy(arena_.Bytes().data() + at, ems_->Frame(0), count);
    at += count;
    r.remaining -= static_cast<std::uint32_t>(count);
  }
  (void)ems_->RestorePageMap(r.emsHandle);
}

void SwapEngine::RestoreFromFile(Resident& r) {
  if (programs_->Rewind(r.fileHandle) != 0) process_.Exit(kExitSwapFileLost);
  std::size_t at = MemoryArena::kSwapBoundary;
  while (r.remaining > 0) {
    const std::size_t count = std::min<std::size_t>(kFileChunk, r.remaining);
    std::size_t got = 0;
    if (programs_->Read(r.fileHandle, arena_.Bytes().data() + at, count, got) != 0 || got != count)
      process_.Exit(kExitSwapFileLost);
    at += count;
    r.remaining -= static_cast<std::uint32_t>(count);
  }
}

void SwapEngine::BuildRequest(std::string_view programPath, std::string_view commandLine) {
  std::uint8_t* bytes = arena_.Bytes().data();
  const std::size_t tail = std::min(commandLine.size(), kMaxTail);
  bytes[kTailAt] = static_cast<std::uint8_t>(tail);
  std::memcpy(bytes + kTailAt + 1, commandLine.data(), tail);
  bytes[kTailAt + 1 + tail] = 0x0D;
  const std::size_t path = std::min(programPath.size(), kMaxPath);
  std::memcpy(bytes + kPathAt, programPath.data(), path);
  bytes[kPathAt + path] = 0;
  // The file control blocks have no use on this system; they are left blank.
  std::memset(bytes + kFcbAt, 0, kFcbField);
}

std::string SwapEngine::RecordedPath() const {
  const auto* bytes = reinterpret_cast<const char*>(arena_.Bytes().data() + kPathAt);
  return std::string(bytes, strnlen(bytes, kPathField));
}

std::string SwapEngine::RecordedTail() const {
  const std::uint8_t* bytes = arena_.Bytes().data() + kTailAt;
  return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
}

std::uint16_t SwapEngine::SwapRun(std::string_view programPath, std::string_view commandLine) {
  Resident r;
  r.imageSize = static_cast<std::uint32_t>(std::max<std::int32_t>(SwapSize, 0));
  r.emsHandle = EmsHandle;
  r.emsFrame = EmsFrame;
  r.fileHandle = SwapHandle;
  r.psp = MemoryArena::kPspSegment;
  r.remaining = r.imageSize;

  if (EmsInUse && ems_ != nullptr) {
    if (!SaveToEms(r)) return kSwapFailed;
  } else if (DiskInUse && programs_ != nullptr) {
    if (!SaveToFile(r)) return kSwapFailed;
  } else {
    return kSwapFailed;
  }

  r.fullBlockSize = arena_.BlockParagraphs(r.psp);
  const std::uint32_t resident = Paragraphs(MemoryArena::kSwapBoundary - std::size_t{r.psp} * MemoryArena::kParagraph);
  if (arena_.ResizeBlock(r.psp, static_cast<std::uint16_t>(resident)) == 0) {
    BuildRequest(programPath, commandLine);
    // The request records the path and the command line as DOS's structure holds them,
    // cut to its fields; the program itself is started by its whole path, which on this
    // system may lie far deeper than 63 characters, with its whole command line (the
    // lookup refuses one longer than DOS takes before it gets here).
    r.result = static_cast<std::uint16_t>(
        programs_ != nullptr ? programs_->Run(std::string(programPath), std::string(commandLine)) : dos::kFileNotFound);
    if (arena_.ResizeBlock(r.psp, r.fullBlockSize) != 0) process_.Exit(kExitBlockLost);
    r.remaining = r.imageSize;
  }
  // remaining is 0 when the block could not shrink: the image never left.
  if (r.remaining > 0) {
    if (r.transferKind == 1)
      RestoreFromEms(r);
    else
      RestoreFromFile(r);
  }
  return r.result;
}

void SwapEngine::SwapRelease() {
  if (EmsInUse) {
    if (ems_ != nullptr) (void)ems_->FreePages(EmsHandle);
    EmsInUse = false;
  } else if (DiskInUse) {
    if (programs_ != nullptr) {
      (void)programs_->Close(SwapHandle);
      (void)programs_->Erase(SwapPath);
    }
    SwapHandle = -1;
    DiskInUse = false;
  }
}

}  // namespace lectern
