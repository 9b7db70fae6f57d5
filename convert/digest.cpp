#include "convert/digest.h"

#include <algorithm>
#include <new>

// The hash is compiled into the core from its header alone, so every target (Linux, MinGW, the
// page's module) builds the same code with no library to link.
#define XXH_INLINE_ALL
#include "xxhash.h"

#ifdef MIRUWAV_WIDE_DIGEST
#include "convert/digest_wide.h"
#endif

namespace convert {

#ifdef MIRUWAV_WIDE_DIGEST
namespace {

// The AVX2 form of the hash where the processor has it (the same digest, in half the time).
const bool kWide = wide_digest::Usable();

}  // namespace
#endif

struct WaveDigest::State {
  XXH3_state_t xxh;
  void* wide = nullptr;  // the AVX2 form's state, when kWide
};

uint64_t DigestOf(const void* data, size_t size) {
#ifdef MIRUWAV_WIDE_DIGEST
  if (kWide) return wide_digest::Of(data, size);
#endif
  return XXH3_64bits(data, size);
}

WaveDigest::WaveDigest() : state_(new State) {
#ifdef MIRUWAV_WIDE_DIGEST
  if (kWide) {
    state_->wide = wide_digest::NewState();
    if (!state_->wide) throw std::bad_alloc();
    return;
  }
#endif
  XXH3_64bits_reset(&state_->xxh);
}

WaveDigest::~WaveDigest() {
#ifdef MIRUWAV_WIDE_DIGEST
  if (state_->wide) wide_digest::FreeState(state_->wide);
#endif
}

void WaveDigest::Add(const void* data, size_t size) {
#ifdef MIRUWAV_WIDE_DIGEST
  if (state_->wide) return wide_digest::Add(state_->wide, data, size);
#endif
  XXH3_64bits_update(&state_->xxh, data, size);
}

uint64_t WaveDigest::Value() const {
#ifdef MIRUWAV_WIDE_DIGEST
  if (state_->wide) return wide_digest::Value(state_->wide);
#endif
  return XXH3_64bits_digest(&state_->xxh);
}

std::string DigestText(uint64_t digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, digest >>= 4) text[static_cast<size_t>(i)] = kHex[digest & 15];
  return text;
}

platform::Failure DigestWave(const platform::InputFile& file, const WaveFileParts& wave, uint64_t* digest,
                             std::string* reason) {
  // On the heap: the page's module has a small stack.
  const size_t pieceSize = std::min<size_t>(wave.samplesSize, platform::kCopyPiece);
  std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[pieceSize ? pieceSize : 1]);
  if (!piece) return platform::Failure::kOutOfMemory;
  WaveDigest sum;
  sum.Add(wave.header.data(), wave.header.size());
  uint64_t offset = wave.samplesOffset;
  for (uint32_t left = wave.samplesSize; left > 0;) {
    size_t chunk = std::min<size_t>(left, pieceSize);
    if (!file.ReadAt(offset, piece.get(), chunk, reason)) return platform::Failure::kReadFailed;
    sum.Add(piece.get(), chunk);
    offset += chunk;
    left -= static_cast<uint32_t>(chunk);
  }
  *digest = sum.Value();
  return platform::Failure::kNone;
}

bool DigestingInput::ReadAt(uint64_t offset, void* buffer, size_t size, std::string* reason) const {
  if (!file_.ReadAt(offset, buffer, size, reason)) return false;
  digest_.Add(buffer, size);
  return true;
}

}  // namespace convert
