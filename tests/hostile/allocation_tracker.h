// The largest single heap request made since the last reset, through a replaced operator new,
// which can also be told to refuse requests from a given size on, as a machine short of memory
// would. Builds with AddressSanitizer keep the sanitizer's allocator and do neither.
#pragma once

#include <cstddef>

namespace hostile {

bool AllocationsTracked();
void ResetLargestAllocation();
size_t LargestAllocation();
// Requests of `size` bytes or more fail from now on; 0 lets every request through again.
void RefuseAllocationsFrom(size_t size);

}  // namespace hostile
