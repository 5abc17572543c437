#include "merovan_core/memory.hpp"

#include <malloc.h>

namespace merovan_core::memory {

void release_freed(size_t text_size) {
  if (text_size < kLongText) return;
  // glibc returns the whole free pages of every arena, not only the top of the main heap.
  malloc_trim(0);
}

}  // namespace merovan_core::memory
