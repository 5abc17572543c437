#include "merovan_core/memory.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace merovan_core::memory {

void release_freed(size_t text_size) {
  if (text_size < kLongText) return;
  // glibc returns the whole free pages of every arena, not only the top of the main heap.
  malloc_trim(0);
}

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t mapped_size(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* allocate_large(size_t bytes) {
  const size_t size = mapped_size(bytes);
  if (size < bytes || size > SIZE_MAX - kHugePage) throw std::bad_alloc();
  // One huge page more than asked, so that an aligned stretch of `size` lies inside; the rest is
  // unmapped at once.
  void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(mapped, aligned - start);
  const uintptr_t tail = start + size + kHugePage - (aligned + size);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  // Only advice: without transparent huge pages the stretch is used in small pages.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void deallocate_large(void* buffer, size_t bytes) noexcept {
  if (buffer != nullptr) munmap(buffer, mapped_size(bytes));
}

}  // namespace merovan_core::memory
