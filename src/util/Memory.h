// Memory for byte buffers, and the allocator's settings for the run.
#pragma once

#include <cstddef>

namespace korvath {

namespace platform {

// Memory for byte buffers. Large ones are mapped on their own and, where the
// system offers it, backed by 2 MB pages, which cuts the page faults of filling
// a buffer by 512; smaller ones come from the heap. Throws std::bad_alloc.
void* AllocateBuffer(size_t size);
void FreeBuffer(void* p, size_t size) noexcept;
// Keeps freed memory in the process for reuse instead of handing every large
// buffer back to the system and faulting it in again for the next entry. Called
// once by the program at start-up; a no-op where the allocator has no such knobs.
void TuneAllocator();

}  // namespace platform
}  // namespace korvath
