// The process's memory on a long run: freed memory handed back to the system between the stages,
// and large buffers placed on the system's 2 MiB pages.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace merovan_core::memory {

// Texts from this size on (bytes or characters) have their stages' freed memory handed back. Below
// it the pages given back would only be faulted in again by the next stage, for a peak that is small
// anyway.
inline constexpr size_t kLongText = size_t{8} << 20;

// After a stage of a run on a text of `text_size`: the memory the stage freed is given back to the
// system, so that the next stage's own peak is not added to what the earlier ones left resident (the
// allocator otherwise keeps freed pages, scattered among the live ones, for later reuse). Nothing is
// done for a text shorter than `kLongText`, whose stages free too little to matter.
void release_freed(size_t text_size);

// Buffers from this size on (over 32 MiB) are mapped on their own and offered to the system's
// transparent huge pages. A long text's offsets, positions and copies are written once from end to
// end: in 4 KiB pages each first write of a page costs a fault, which on a virtual machine is a good
// part of a cold run; in 2 MiB pages there are 512 times fewer. Where the system grants no huge
// pages the mapping works all the same, in small ones. Smaller buffers stay with malloc: glibc raises
// its adaptive mmap threshold (up to 32 MiB) when it frees one of them, and later runs then take
// their medium-sized lists from the heap it keeps instead of from fresh mappings.
inline constexpr size_t kLargeBuffer = (size_t{32} << 20) + 1;

// `bytes` of zeroed memory, aligned on 2 MiB; throws `std::bad_alloc`.
void* allocate_large(size_t bytes);
// Gives back a buffer of `allocate_large(bytes)`.
void deallocate_large(void* buffer, size_t bytes) noexcept;

// An allocator whose allocations of `kLargeBuffer` bytes and more come from `allocate_large`, the
// others from the standard allocator.
template <class T>
struct LargePageAllocator {
  using value_type = T;

  LargePageAllocator() noexcept = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = n * sizeof(T);
    if (bytes < kLargeBuffer) return std::allocator<T>{}.allocate(n);
    return static_cast<T*>(allocate_large(bytes));
  }

  void deallocate(T* buffer, size_t n) noexcept {
    const size_t bytes = n * sizeof(T);
    if (bytes < kLargeBuffer) {
      std::allocator<T>{}.deallocate(buffer, n);
    } else {
      deallocate_large(buffer, bytes);
    }
  }

  template <class U>
  bool operator==(const LargePageAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using LargeVector = std::vector<T, LargePageAllocator<T>>;
using LargeString = std::basic_string<char, std::char_traits<char>, LargePageAllocator<char>>;

}  // namespace merovan_core::memory
