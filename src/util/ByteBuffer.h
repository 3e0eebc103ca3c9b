// A byte vector whose growth leaves the new bytes uninitialised, for buffers
// that are about to be overwritten (a file read, an inflate, a deflate): large
// buffers are then written once instead of cleared first.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvath {

template <typename T>
struct TDefaultInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TDefaultInitAllocator<U>;
  };
  TDefaultInitAllocator() = default;
  template <typename U>
  TDefaultInitAllocator(const TDefaultInitAllocator<U>&) noexcept {}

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

using TByteBuffer = std::vector<uint8_t, TDefaultInitAllocator<uint8_t>>;

}  // namespace korvath
