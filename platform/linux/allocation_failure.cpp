// Replaces the global allocation functions so that a failed allocation stops the process with
// the size that was asked for, at once and without unwinding.
#include <cstdio>
#include <cstdlib>
#include <new>

#include <unistd.h>

#if !defined(__SANITIZE_ADDRESS__)

namespace {

[[noreturn]] void allocation_failed(std::size_t size) {
  // No allocation may happen here: format into a fixed buffer and write it directly.
  char line[96];
  const int n = std::snprintf(line, sizeof line, "memory allocation of %zu bytes failed\n", size);
  if (n > 0) {
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<std::size_t>(n));
  }
  std::abort();
}

void* allocate(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size))
    return p;
  allocation_failed(size);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  std::size_t rounded = (size + align - 1) / align * align;
  if (rounded == 0)
    rounded = align;
  if (void* p = std::aligned_alloc(align, rounded))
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
  return allocate_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocate_aligned(size, a);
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
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

#endif
