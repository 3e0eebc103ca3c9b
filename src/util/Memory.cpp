#include "util/Memory.h"

#include <cstdint>
#include <new>

// Sanitizer builds keep every buffer on the checked heap.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define KORVATH_HUGE_PAGE_BUFFERS 1
#include <sys/mman.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace korvath {
namespace platform {

#ifdef KORVATH_HUGE_PAGE_BUFFERS
constexpr size_t kHugePage = size_t{2} << 20;

size_t HugePages(size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

void* AllocateBuffer(size_t size) {
  if (size < kHugePage) return ::operator new(size);
  // Whole huge pages: map one more than needed, keep the part that starts on a
  // huge-page boundary, and give the rest back.
  if (size > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  const size_t length = HugePages(size);
  void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (start + kHugePage > aligned) ::munmap(reinterpret_cast<void*>(aligned + length), start + kHugePage - aligned);
  void* p = reinterpret_cast<void*>(aligned);
  ::madvise(p, length, MADV_HUGEPAGE);  // a hint: without it the buffer still works
  return p;
}

void FreeBuffer(void* p, size_t size) noexcept {
  if (size < kHugePage) {
    ::operator delete(p);
    return;
  }
  ::munmap(p, HugePages(size));
}
#else
void* AllocateBuffer(size_t size) { return ::operator new(size); }
void FreeBuffer(void* p, size_t) noexcept { ::operator delete(p); }
#endif

void TuneAllocator() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

}  // namespace platform
}  // namespace korvath
