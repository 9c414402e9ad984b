// memset, memcpy and memmove for the web viewer as the single instructions of bulk memory,
// which run at the browser's speed. The C library that Emscripten links into a module
// built for size goes a byte at a time: clearing the 640 KB arena (calloc) took a
// millisecond of the page's first screen. Built with -mbulk-memory, each builtin below
// is one memory.fill or memory.copy, never a call back into these functions.
#include <cstddef>

extern "C" {

void* memset(void* dest, int c, std::size_t n) {
  __builtin_memset(dest, c, n);
  return dest;
}

void* memcpy(void* __restrict dest, const void* __restrict src, std::size_t n) {
  __builtin_memcpy(dest, src, n);
  return dest;
}

// memory.copy copies as if through a buffer, so overlapping ranges are moved whole.
void* memmove(void* dest, const void* src, std::size_t n) {
  __builtin_memmove(dest, src, n);
  return dest;
}

}  // extern "C"
