// The process's freed memory handed back to the system between the stages of a long run.
#pragma once

#include <cstddef>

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

}  // namespace merovan_core::memory
