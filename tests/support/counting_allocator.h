#pragma once

// Counts the heap's allocations (malloc's and operator new's) while some
// work runs. Include in one file of a program only: it replaces malloc, its
// kin and the global operator new. Qt's containers and strings take memory
// from malloc, the rest of C++ from operator new. Under the address or
// thread sanitizer, which bring allocators of their own, nothing is replaced
// and CODALBA_COUNTS_ALLOCATIONS stays undefined.

#include <atomic>
#include <cstddef>
#include <functional>
#include <new>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define CODALBA_COUNTS_ALLOCATIONS 1
namespace {
void Counted() {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
  Counted();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  Counted();
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
  Counted();
  return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  Counted();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  Counted();
  *out = __libc_memalign(alignment, size);
  return *out == nullptr ? 12 : 0;
}
void free(void* p) { __libc_free(p); }
}

void* operator new(std::size_t size) {
  Counted();
  if (void* p = __libc_malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }
#endif

// Allocations made while `work` runs (0 when not counted).
inline long AllocationsOf(const std::function<void()>& work) {
  g_allocations = 0;
  g_counting = true;
  work();
  g_counting = false;
  return g_allocations.load();
}
