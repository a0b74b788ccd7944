#include "platform/aligned_memory.h"

#include <malloc.h>

namespace harrowick::platform {

// The Windows C run time has no aligned_alloc; its aligned blocks need their own free.
void* allocate_aligned(std::size_t size, std::size_t alignment) noexcept {
  return ::_aligned_malloc(size == 0 ? 1 : size, alignment);
}

void free_aligned(void* block) noexcept {
  ::_aligned_free(block);
}

}  // namespace harrowick::platform
