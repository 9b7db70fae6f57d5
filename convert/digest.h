// The digest of a WAV file as the conversion writes it: XXH3's 64-bit hash of every byte the
// file holds, its header and its samples, fed in the pieces the file is written in, so that an
// entry of any size takes no more memory than its conversion does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "convert/wave.h"
#include "platform/files.h"

namespace convert {

// The digest of `size` bytes held at once.
uint64_t DigestOf(const void* data, size_t size);

// A digest fed piece by piece, in the order of the file's bytes.
class WaveDigest {
 public:
  WaveDigest();
  ~WaveDigest();
  WaveDigest(const WaveDigest&) = delete;
  WaveDigest& operator=(const WaveDigest&) = delete;

  void Add(const void* data, size_t size);
  uint64_t Value() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The 16 lowercase hexadecimal digits of `digest`, as xxhsum -H3 prints it.
std::string DigestText(uint64_t digest);

// Reads the WAV file `wave` of `file` describes (its header, then its samples in pieces of at most
// kCopyPiece bytes) and digests it: kNone, or kReadFailed with the system's reason.
platform::Failure DigestWave(const platform::InputFile& file, const WaveFileParts& wave, uint64_t* digest,
                             std::string* reason);

// An InputFile that digests what is read through it, for a writer that reads its body once, in
// order, from the start: the body's bytes follow whatever was added to `digest` before.
class DigestingInput final : public platform::InputFile {
 public:
  DigestingInput(const platform::InputFile& file, WaveDigest& digest) : file_(file), digest_(digest) {}
  uint64_t Size() const override { return file_.Size(); }
  bool ReadAt(uint64_t offset, void* buffer, size_t size, std::string* reason) const override;

 private:
  const platform::InputFile& file_;
  WaveDigest& digest_;
};

}  // namespace convert
