// A byte vector whose growth leaves the new bytes uninitialised, for buffers
// that are about to be overwritten (a file read, an inflate, a deflate): large
// buffers are then written once instead of cleared first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/Memory.h"

namespace korvath {

template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(platform::AllocateBuffer(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { platform::FreeBuffer(p, n * sizeof(T)); }

  // Value-less construction default-initialises, which for bytes does nothing.
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using ByteBuffer = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

// Adds bytes at the end. The allocator's own construct keeps the vector's
// insert from copying with memcpy, so the bytes are copied here.
inline void Append(ByteBuffer& buffer, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  const size_t at = buffer.size();
  buffer.resize(at + bytes.size());
  std::memcpy(buffer.data() + at, bytes.data(), bytes.size());
}

}  // namespace korvath
