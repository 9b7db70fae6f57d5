/*
 * Answers a run of nearby forward reads from memory by fetching one long stretch of the inner
 * file. Each non-empty read within the file first records where it ends, then is copied from the
 * window, refills it, or goes straight to the inner file.
 */
#include "platform/read_ahead.h"

#include <cstring>
#include <new>

namespace platform {

ReadAheadFile::ReadAheadFile(const InputFile& inner, size_t window, uint64_t gap)
    : inner_(inner), capacity_(window), gap_(gap) {
  // No larger than the file: a small archive takes no more memory than itself.
  if (capacity_ > inner_.Size()) capacity_ = static_cast<size_t>(inner_.Size());
}

bool ReadAheadFile::ReadAt(uint64_t offset, void* buffer, size_t size, std::string* reason) const {
  if (size == 0) return true;
  uint64_t fileSize = inner_.Size();
  // Compared by subtraction, since `offset + size` could wrap around; the inner file then reports
  // the failure.
  if (offset > fileSize || size > fileSize - offset) return inner_.ReadAt(offset, buffer, size, reason);
  uint64_t previousEnd = end_;
  end_ = offset + size;
  bool inside = filled_ > 0 && offset >= start_ && offset - start_ <= filled_ && size <= filled_ - (offset - start_);
  if (!inside) {
    // With a gap of 100 and a previous end of 500, offsets 500 to 600 qualify.
    bool inRun = offset >= previousEnd && offset - previousEnd <= gap_;
    if (size > capacity_ || !inRun) return inner_.ReadAt(offset, buffer, size, reason);
    if (!allocated_) {
      allocated_ = true;
      window_.reset(new (std::nothrow) uint8_t[capacity_]);
    }
    if (!window_) return inner_.ReadAt(offset, buffer, size, reason);
    uint64_t left = fileSize - offset;
    size_t length = left < capacity_ ? static_cast<size_t>(left) : capacity_;
    // Emptied first, because a failed read may have overwritten part of the old window.
    filled_ = 0;
    if (!inner_.ReadAt(offset, window_.get(), length, reason)) return false;
    start_ = offset;
    filled_ = length;
  }
  std::memcpy(buffer, window_.get() + (offset - start_), size);
  return true;
}

}  // namespace platform
