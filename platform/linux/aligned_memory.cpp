#include "platform/aligned_memory.h"

#include <cstdlib>

namespace harrowick::platform {

// aligned_alloc takes only sizes that are a multiple of the alignment.
void* allocate_aligned(std::size_t size, std::size_t alignment) noexcept {
  std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (rounded == 0)
    rounded = alignment;
  return std::aligned_alloc(alignment, rounded);
}

void free_aligned(void* block) noexcept {
  std::free(block);
}

}  // namespace harrowick::platform
