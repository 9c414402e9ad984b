// Conventional memory: a 640 KB arena run as DOS runs it, as a chain of memory blocks
// each led by a memory control block (MCB). The loader gives the program one block:
// the PSP, the resident part, and then the program image: the manuscript image followed
// by the rest of the data segment, the stack and the heap. The viewer reads the
// manuscript in place from here, so a swap-out really takes its bytes away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace lectern {

class MemoryArena {
 public:
  static constexpr std::size_t kSize = 640 * 1024;
  static constexpr std::size_t kParagraph = 16;
  static constexpr std::uint16_t kTopSegment = static_cast<std::uint16_t>(kSize / kParagraph);  // A000h
  // DOS itself lies below the program: its MCB in the paragraph just below the PSP.
  static constexpr std::uint16_t kPspSegment = 0x0080;
  static constexpr std::size_t kPspSize = 256;
  // The resident part follows the PSP and ends at the swap boundary, where the image
  // starts: everything from here up is what a swap-out saves and gives back.
  static constexpr std::size_t kResidentOffset = kPspSegment * kParagraph + kPspSize;
  static constexpr std::size_t kImageOffset = 0x1000;
  static constexpr std::size_t kSwapBoundary = kImageOffset;
  // What the program asks for beyond the manuscript: the rest of its data segment, a
  // 6,000-byte stack and a heap of about 4,000 bytes.
  static constexpr std::uint16_t kExtraParagraphs = 1213;

  // DOS error codes of the memory services.
  static constexpr int kMcbDestroyed = 7;
  static constexpr int kNotEnoughMemory = 8;
  static constexpr int kInvalidBlock = 9;

  MemoryArena();
  MemoryArena(const MemoryArena&) = delete;
  MemoryArena& operator=(const MemoryArena&) = delete;

  std::span<std::uint8_t> Bytes() { return {bytes_.get(), kSize}; }
  // Copies image to kImageOffset and lays out the program's block around it (PSP,
  // resident part, image, data, stack and heap) with the rest of memory free; false
  // (nothing changed) when it does not fit.
  [[nodiscard]] bool LoadImage(std::span<const std::uint8_t> image);
  // The same layout for an image of size bytes that the caller then writes in place:
  // where it goes (all zeros), or an empty span when it does not fit. A reader that
  // leaves pages of zeros unwritten leaves them untouched memory. Where kOwnMapping
  // holds, the space starts on a page of the arena's own private anonymous mapping, and
  // the reader may map pages of a file over it (privately: writes stay in memory).
  std::span<std::uint8_t> ImageSpace(std::size_t size);
#ifdef __EMSCRIPTEN__
  static constexpr bool kOwnMapping = false;
#else
  static constexpr bool kOwnMapping = true;
#endif
  std::uint8_t* Image() { return bytes_.get() + kImageOffset; }
  std::size_t ImageSize() const { return imageSize_; }

  // The linear address just past the highest byte the program uses: the end of its
  // block as loaded (the top of its heap).
  std::uint32_t HeapTop() const { return heapTop_; }

  // The size in paragraphs of the block whose first paragraph (after its MCB) is
  // segment, read from the MCB's word at offset 3.
  std::uint16_t BlockParagraphs(std::uint16_t segment) const;
  // DOS function 4Ah: resizes the block at segment to paragraphs, splitting off or
  // taking in free blocks above it. 0, or kNotEnoughMemory (largest then holds the most
  // the block can have), kInvalidBlock, kMcbDestroyed.
  [[nodiscard]] int ResizeBlock(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t* largest = nullptr);

  // The bytes DOS has free above the program's block (while a child runs after a
  // swap-out, the whole image area). Tests overwrite them to prove the image comes back.
  std::span<std::uint8_t> FreeAboveProgram();

  // Tests: the nth call of ResizeBlock from now (1 = the next) fails with
  // kNotEnoughMemory; 0 clears the fault.
  void FailResize(int nth) { failResizeIn_ = nth; }

 private:
  void BuildChain(std::uint16_t programParagraphs);
  void WriteMcb(std::uint16_t mcbSegment, char kind, std::uint16_t owner, std::uint16_t paragraphs);
  std::uint16_t Word(std::size_t at) const;
  void SetWord(std::size_t at, std::uint16_t value);

  // Every byte zero again, as fresh from the system (pages mapped from a file too).
  void Clear();

  // Zeroed pages from the system, which take no memory until they are written: most of
  // the arena stays untouched unless a program is run.
  struct Release {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t[], Release> bytes_;
  bool loaded_ = false;  // an image was loaded: a new one clears the arena first
  std::size_t imageSize_ = 0;
  std::uint32_t heapTop_ = 0;
  int failResizeIn_ = 0;
};

}  // namespace lectern
