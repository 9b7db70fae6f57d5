// Reads served from a window of the file read ahead in one call, for files whose every read costs
// much whatever its size: a browser's File costs about 2 ms per read, so reading a run of entry
// headers one window at a time saves nearly all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"

namespace platform {

inline constexpr size_t kReadAheadWindow = 8 * 1024 * 1024;
// How far past the end of the previous read a read may start and still start a window. A browser's
// File costs about 2 ms a read and 4.5 ms a MiB: headers further apart than this cost less read
// one by one than with everything between them.
inline constexpr uint64_t kReadAheadGap = 256 * 1024;

// Serves each read of `inner` from a window of up to `window` bytes starting at that read, read
// in one call and kept until a read falls outside it. A read that starts a window must start at
// most `gap` bytes past the end of the previous read; one further away or before it, one larger
// than the window and one reaching past the end of the file go straight to `inner`. The window is
// held for the wrapper's life; when it cannot be allocated every read goes straight through.
// Unlike other InputFiles it serves one thread only: the window is shared without a lock.
class ReadAheadFile final : public InputFile {
 public:
  explicit ReadAheadFile(const InputFile& inner, size_t window = kReadAheadWindow, uint64_t gap = kReadAheadGap);

  uint64_t Size() const override { return inner_.Size(); }
  bool ReadAt(uint64_t offset, void* buffer, size_t size, std::string* reason) const override;

 private:
  const InputFile& inner_;
  size_t capacity_;
  uint64_t gap_;
  mutable std::unique_ptr<uint8_t[]> window_;
  mutable bool allocated_ = false;  // the allocation was tried
  mutable uint64_t start_ = 0;      // of the window in the file
  mutable size_t filled_ = 0;       // bytes of the window read; 0 when none is held
  mutable uint64_t end_ = 0;        // of the previous read
};

}  // namespace platform
