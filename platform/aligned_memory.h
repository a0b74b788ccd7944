#pragma once

// Over-aligned memory blocks as the system's C run time gives them, for the replacement
// allocation functions (platform/allocation_failure.cpp); nothing here allocates otherwise.

#include <cstddef>

namespace harrowick::platform {

// A block of at least `size` bytes (one at the least) at a multiple of `alignment`, a power of
// two; null when there is no memory for it.
void* allocate_aligned(std::size_t size, std::size_t alignment) noexcept;

// Frees a block of allocate_aligned (null does nothing).
void free_aligned(void* block) noexcept;

}  // namespace harrowick::platform
