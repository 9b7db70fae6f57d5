// A replaced global operator new that remembers the largest request; delete is left as it is,
// since the blocks still come from malloc.
#include "tests/hostile/allocation_tracker.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRUWAV_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro, Clang through __has_feature; defining the same
// value twice is allowed.
#define MIRUWAV_SANITIZED 1
#endif

namespace hostile {
namespace {
// Both start from constants, so they are ready before any dynamic initialiser calls operator new.
std::atomic<size_t> largest{0};
std::atomic<size_t> refusedFrom{0};
}  // namespace

#ifdef MIRUWAV_SANITIZED
// Nothing is recorded in such a build and the largest request stays 0, so callers ask here before
// judging it.
bool AllocationsTracked() { return false; }
#else
bool AllocationsTracked() { return true; }

// Records the request; false when it is to be refused.
static bool Record(size_t size) {
  size_t limit = refusedFrom.load(std::memory_order_relaxed);
  // A refused request returns before it can raise the largest size seen.
  if (limit != 0 && size >= limit) return false;
  size_t seen = largest.load(std::memory_order_relaxed);
  // A failed exchange loads the current value into `seen`: with 100 seen and a size of 300,
  // another thread storing 500 first ends the loop and 500 stays.
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  return true;
}
#endif

void ResetLargestAllocation() { largest.store(0); }
size_t LargestAllocation() { return largest.load(); }
void RefuseAllocationsFrom(size_t size) { refusedFrom.store(size); }

}  // namespace hostile

#ifndef MIRUWAV_SANITIZED
void* operator new(size_t size) {
  if (!hostile::Record(size)) throw std::bad_alloc();
  // malloc(0) may return null, which would pass for exhausted memory, so a request for 0 bytes
  // asks for 1.
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  if (!hostile::Record(size)) return nullptr;
  return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#endif
