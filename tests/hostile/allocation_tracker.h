// The largest single heap request made since the last reset, through a replaced operator new.
// Builds with AddressSanitizer keep the sanitizer's allocator and track nothing.
#pragma once

#include <cstddef>

namespace hostile {

bool AllocationsTracked();
void ResetLargestAllocation();
size_t LargestAllocation();

}  // namespace hostile
