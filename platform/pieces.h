// The body of an output file copied from an archive through a buffer of kCopyPiece bytes, as the
// writers of both systems do it; and the empty body of a file written from memory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace platform {

// Copies `size` bytes of `from` at `offset` through `write(data, size)`, which returns false with
// the system's error set when it fails: kNone, kReadFailed with the read's reason, or kWriteFailed.
template <typename Write>
Failure CopyInPieces(const InputFile& from, uint64_t offset, uint64_t size, Write write, std::string* reason) {
  char piece[kCopyPiece];
  while (size > 0) {
    size_t chunk = size < sizeof piece ? static_cast<size_t>(size) : sizeof piece;
    if (!from.ReadAt(offset, piece, chunk, reason)) return Failure::kReadFailed;
    if (!write(piece, chunk)) {
      if (reason) *reason = LastErrorText();
      return Failure::kWriteFailed;
    }
    offset += chunk;
    size -= chunk;
  }
  return Failure::kNone;
}

// A body of no bytes, for a file whose every byte is in its head.
class NoBody final : public InputFile {
 public:
  uint64_t Size() const override { return 0; }
  bool ReadAt(uint64_t, void*, size_t size, std::string* reason) const override {
    if (size != 0 && reason) *reason = "unexpected end of file";
    return size == 0;
  }
};

}  // namespace platform
