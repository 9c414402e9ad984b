// Conventional memory arena: the program's DOS block, its PSP and resident part, the
// image where the manuscript lives while the viewer runs, and DOS's block resize.
#include "pc/memory_arena.h"

#ifndef __EMSCRIPTEN__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstring>
#include <new>

namespace lectern {

namespace {

constexpr std::size_t kMcbKind = 0;   // 'M': another block follows; 'Z': the last one
constexpr std::size_t kMcbOwner = 1;  // PSP segment of the owner; 0: free
constexpr std::size_t kMcbSize = 3;   // paragraphs after the MCB
constexpr std::size_t kMcbName = 8;
constexpr std::size_t kPspTopOfMemory = 2;
constexpr std::size_t kPspEnvironment = 0x2C;
constexpr char kDeviceName[] = "EMMXXXX0";  // opens the expanded memory manager

constexpr std::size_t Linear(std::uint16_t segment) { return std::size_t{segment} * MemoryArena::kParagraph; }

}  // namespace

namespace {

#ifdef __EMSCRIPTEN__
// The page's module starts with all its memory zero, so this block is zero until it is
// first written, and the browser gives it pages only as the viewer writes them (the
// image's among the first). The allocator's calloc wrote all 640 KB of zeros over fresh
// memory instead, some 0.4 ms of the first screen. The first arena of the run takes the
// block; it is never handed out again, since it is no longer zero then.
alignas(16) std::uint8_t untouchedArena[MemoryArena::kSize];
bool untouchedArenaTaken = false;
#endif

// kSize zero bytes, or nullptr. Outside the web, a mapping of the arena's own, page by
// page, so that a file's pages can take the place of some.
std::uint8_t* ZeroedMemory() {
#ifdef __EMSCRIPTEN__
  if (!untouchedArenaTaken) {
    untouchedArenaTaken = true;
    return untouchedArena;
  }
  return static_cast<std::uint8_t*>(std::calloc(MemoryArena::kSize, 1));
#else
  void* p = mmap(nullptr, MemoryArena::kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
#endif
}

}  // namespace

void MemoryArena::Release::operator()(std::uint8_t* p) const {
#ifdef __EMSCRIPTEN__
  if (p != untouchedArena) std::free(p);
#else
  munmap(p, kSize);
#endif
}

MemoryArena::MemoryArena() : bytes_(ZeroedMemory()) {
  if (!bytes_) throw std::bad_alloc();
  BuildChain(0);
}

void MemoryArena::Clear() {
#ifndef __EMSCRIPTEN__
  // Fresh pages in place of the old, the file's among them, with nothing to write.
  if (mmap(bytes_.get(), kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED)
    return;
#endif
  std::fill(bytes_.get(), bytes_.get() + kSize, 0);
}

std::uint16_t MemoryArena::Word(std::size_t at) const {
  return static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
}

void MemoryArena::SetWord(std::size_t at, std::uint16_t value) {
  bytes_[at] = static_cast<std::uint8_t>(value & 0xFF);
  bytes_[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void MemoryArena::WriteMcb(std::uint16_t mcbSegment, char kind, std::uint16_t owner, std::uint16_t paragraphs) {
  const std::size_t at = Linear(mcbSegment);
  bytes_[at + kMcbKind] = static_cast<std::uint8_t>(kind);
  SetWord(at + kMcbOwner, owner);
  SetWord(at + kMcbSize, paragraphs);
  std::memset(&bytes_[at + 5], 0, 11);
  if (owner != 0) std::memcpy(&bytes_[at + kMcbName], "LECTERN", 7);
}

void MemoryArena::BuildChain(std::uint16_t programParagraphs) {
  const std::uint16_t mcb = kPspSegment - 1;
  const std::uint16_t next = static_cast<std::uint16_t>(kPspSegment + programParagraphs);
  WriteMcb(mcb, 'M', kPspSegment, programParagraphs);
  WriteMcb(next, 'Z', 0, static_cast<std::uint16_t>(kTopSegment - next - 1));

  // The PSP: INT 20h at its start, the top of memory, no environment block of its own.
  const std::size_t psp = Linear(kPspSegment);
  std::memset(&bytes_[psp], 0, kPspSize);
  bytes_[psp] = 0xCD;
  bytes_[psp + 1] = 0x20;
  SetWord(psp + kPspTopOfMemory, kTopSegment);
  SetWord(psp + kPspEnvironment, 0);
  // The resident part opens with the name the swap engine opens the manager by.
  std::memcpy(&bytes_[kResidentOffset], kDeviceName, sizeof kDeviceName);
  heapTop_ = static_cast<std::uint32_t>(Linear(next));
}

bool MemoryArena::LoadImage(std::span<const std::uint8_t> image) {
  const std::span<std::uint8_t> space = ImageSpace(image.size());
  if (space.size() != image.size()) return false;
  std::copy(image.begin(), image.end(), space.begin());
  return true;
}

std::span<std::uint8_t> MemoryArena::ImageSpace(std::size_t size) {
  const std::size_t imageParagraphs = (size + kParagraph - 1) / kParagraph;
  const std::size_t programParagraphs =
      (kImageOffset - Linear(kPspSegment)) / kParagraph + imageParagraphs + kExtraParagraphs;
  // The program's block and the MCB of the free block above it must fit below the top.
  if (kPspSegment + programParagraphs + 1 > kTopSegment) return {};
  // Fresh from the system the arena is all zeros but for the chain, which the new one
  // overwrites.
  if (loaded_) Clear();
  loaded_ = true;
  imageSize_ = size;
  BuildChain(static_cast<std::uint16_t>(programParagraphs));
  return {bytes_.get() + kImageOffset, size};
}

std::uint16_t MemoryArena::BlockParagraphs(std::uint16_t segment) const {
  if (segment == 0 || Linear(segment) > kSize) return 0;
  return Word(Linear(static_cast<std::uint16_t>(segment - 1)) + kMcbSize);
}

int MemoryArena::ResizeBlock(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t* largest) {
  if (segment == 0 || segment >= kTopSegment) return kInvalidBlock;
  const std::uint16_t mcb = segment - 1;
  const std::size_t at = Linear(mcb);
  const char kind = static_cast<char>(bytes_[at + kMcbKind]);
  if (kind != 'M' && kind != 'Z') return kMcbDestroyed;
  const std::uint16_t owner = Word(at + kMcbOwner);
  if (owner == 0) return kInvalidBlock;
  const std::uint16_t current = Word(at + kMcbSize);
  if (segment + std::size_t{current} > kTopSegment) return kMcbDestroyed;

  // What the block can reach: itself, and the free block above it with that one's MCB.
  std::size_t available = current;
  char endKind = kind;
  const std::uint16_t nextMcb = static_cast<std::uint16_t>(segment + current);
  if (kind == 'M') {
    const std::size_t nat = Linear(nextMcb);
    const char nextKind = static_cast<char>(bytes_[nat + kMcbKind]);
    if (nextKind != 'M' && nextKind != 'Z') return kMcbDestroyed;
    if (Word(nat + kMcbOwner) == 0) {
      available = std::size_t{current} + 1 + Word(nat + kMcbSize);
      endKind = nextKind;
    }
  }

  if (failResizeIn_ > 0 && --failResizeIn_ == 0) {
    if (largest) *largest = current;
    return kNotEnoughMemory;
  }
  if (paragraphs > available) {
    if (largest) *largest = static_cast<std::uint16_t>(available);
    return kNotEnoughMemory;
  }
  if (paragraphs > current || available > current) {
    // Growing, or shrinking next to a free block: the two become one, then split again.
    if (paragraphs == available) {
      WriteMcb(mcb, endKind, owner, paragraphs);
    } else {
      WriteMcb(mcb, 'M', owner, paragraphs);
      WriteMcb(static_cast<std::uint16_t>(segment + paragraphs), endKind, 0,
               static_cast<std::uint16_t>(available - paragraphs - 1));
    }
    return 0;
  }
  // Shrinking below a block in use (or at the top): the rest becomes a free block.
  if (paragraphs < current) {
    WriteMcb(mcb, 'M', owner, paragraphs);
    WriteMcb(static_cast<std::uint16_t>(segment + paragraphs), kind, 0,
             static_cast<std::uint16_t>(current - paragraphs - 1));
  }
  return 0;
}

std::span<std::uint8_t> MemoryArena::FreeAboveProgram() {
  const std::size_t size = BlockParagraphs(kPspSegment);
  const std::size_t nextMcb = Linear(kPspSegment) + size * kParagraph;
  if (nextMcb + kParagraph >= kSize || bytes_[nextMcb + kMcbKind] == 0 || Word(nextMcb + kMcbOwner) != 0) return {};
  const std::size_t start = nextMcb + kParagraph;
  const std::size_t length = std::min<std::size_t>(std::size_t{Word(nextMcb + kMcbSize)} * kParagraph, kSize - start);
  return Bytes().subspan(start, length);
}

}  // namespace lectern
