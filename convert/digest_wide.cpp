// Compiled with -mavx2: nothing here runs unless Usable() says the processor has it.
#include "convert/digest_wide.h"

#define XXH_INLINE_ALL
#include "xxhash.h"

namespace convert::wide_digest {

bool Usable() {
  // Asked from a static initializer: the feature table may not be filled in yet.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

uint64_t Of(const void* data, size_t size) { return XXH3_64bits(data, size); }

void* NewState() {
  XXH3_state_t* state = XXH3_createState();
  if (state) XXH3_64bits_reset(state);
  return state;
}

void FreeState(void* state) { XXH3_freeState(static_cast<XXH3_state_t*>(state)); }

void Add(void* state, const void* data, size_t size) { XXH3_64bits_update(static_cast<XXH3_state_t*>(state), data, size); }

uint64_t Value(const void* state) { return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state)); }

}  // namespace convert::wide_digest
