// Replaces the global allocation functions so that a failed allocation stops the process with
// the size that was asked for, at once and without unwinding. Under AddressSanitizer its own
// allocator stays in place.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

#include "platform/aligned_memory.h"
#include "platform/raw_stderr.h"

#if !defined(__SANITIZE_ADDRESS__)

namespace {

using harrowick::platform::allocate_aligned;
using harrowick::platform::free_aligned;

[[noreturn]] void allocation_failed(std::size_t size) {
  // No allocation may happen here: format into a fixed buffer and write it directly.
  char line[96];
  const int n = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", size);
  if (n > 0)
    (void)harrowick::platform::write_stderr_bytes(
        std::string_view(line, static_cast<std::size_t>(n)));
  std::abort();
}

void* allocate(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size))
    return p;
  allocation_failed(size);
}

void* allocate(std::size_t size, std::align_val_t alignment) {
  if (void* p = allocate_aligned(size, static_cast<std::size_t>(alignment)))
    return p;
  allocation_failed(size);
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return allocate(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocate(size, a);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, a);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  free_aligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  free_aligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  free_aligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  free_aligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  free_aligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  free_aligned(p);
}

#endif
