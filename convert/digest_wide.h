// XXH3 built for AVX2, for the processors that have it: the hash runs at about twice the speed of
// its SSE2 form, as fast as the kernel copies a file. Only x86-64 builds of the core have it
// (MIRUWAV_WIDE_DIGEST); the digest is the same either way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace convert::wide_digest {

// Whether this processor runs AVX2.
bool Usable();

uint64_t Of(const void* data, size_t size);

// A digest fed piece by piece, of the state NewState gives (null for no memory).
void* NewState();
void FreeState(void* state);
void Add(void* state, const void* data, size_t size);
uint64_t Value(const void* state);

}  // namespace convert::wide_digest
