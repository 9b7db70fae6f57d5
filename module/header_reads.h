// The entry headers an archive's description read, kept for the plans that follow: a save or a
// play reads each header again, and in the browser every read of a File costs milliseconds, so a
// plan of 2,000 entries read ahead cost as much as half a second.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "convert/wave.h"
#include "platform/files.h"

namespace web {

// The reads of at most an entry header's size, by offset.
class HeaderStore {
 public:
  // At most this many reads are kept for one archive (about 5 MiB); reads beyond it go to the
  // file every time.
  static constexpr size_t kLimit = 65536;

  // At most `limit` reads (and never more than kLimit) are kept.
  explicit HeaderStore(size_t limit = kLimit) : limit_(limit < kLimit ? limit : kLimit) {}

  struct Read {
    uint64_t offset;
    uint32_t size;
    uint8_t bytes[convert::kWaveEntryHeaderSize];
  };

  void Keep(uint64_t offset, const void* bytes, size_t size) {
    if (size > convert::kWaveEntryHeaderSize || reads_.size() >= limit_) return;
    Read read{offset, static_cast<uint32_t>(size), {}};
    std::memcpy(read.bytes, bytes, size);
    try {
      reads_.push_back(read);
    } catch (const std::bad_alloc&) {
      // Only a cost: the header is read from the file again.
    }
  }

  // Orders the reads for Find; entries that share their data keep one read.
  void Seal() {
    std::sort(reads_.begin(), reads_.end(),
              [](const Read& a, const Read& b) { return a.offset < b.offset || (a.offset == b.offset && a.size < b.size); });
    reads_.erase(std::unique(reads_.begin(), reads_.end(),
                             [](const Read& a, const Read& b) { return a.offset == b.offset && a.size == b.size; }),
                 reads_.end());
    reads_.shrink_to_fit();
  }

  // The kept read of exactly `size` bytes at `offset`, once sealed.
  const Read* Find(uint64_t offset, size_t size) const {
    auto at = std::lower_bound(reads_.begin(), reads_.end(), offset,
                               [](const Read& read, uint64_t value) { return read.offset < value; });
    for (; at != reads_.end() && at->offset == offset; ++at) {
      if (at->size == size) return &*at;
    }
    return nullptr;
  }

 size_t Kept() const { return reads_.size(); }

 private:
  size_t limit_;
  std::vector<Read> reads_;
};

// Reads of `inner` that fill `store` (while it is being filled) or are served from it (once sealed).
class HeaderReads final : public platform::InputFile {
 public:
  enum class Mode { kKeep, kServe };
  HeaderReads(const platform::InputFile& inner, HeaderStore* store, Mode mode)
      : inner_(inner), store_(store), mode_(mode) {}

  uint64_t Size() const override { return inner_.Size(); }
  bool ReadAt(uint64_t offset, void* buffer, size_t size, std::string* reason) const override {
    if (mode_ == Mode::kServe) {
      if (const HeaderStore::Read* kept = store_->Find(offset, size)) {
        std::memcpy(buffer, kept->bytes, size);
        return true;
      }
      return inner_.ReadAt(offset, buffer, size, reason);
    }
    if (!inner_.ReadAt(offset, buffer, size, reason)) return false;
    store_->Keep(offset, buffer, size);
    return true;
  }

 private:
  const platform::InputFile& inner_;
  HeaderStore* store_;
  Mode mode_;
};

}  // namespace web
