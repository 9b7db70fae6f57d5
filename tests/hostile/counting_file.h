// A file that counts what is asked of another and can fail chosen reads: the fuzz targets and the
// hostile tests watch the core's reads through it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace hostile {

// Forwards to another file and records what was asked of it. `beforeRead`, when set, runs before
// each read with the number of earlier reads and may return false to fail that read.
class CountingFile : public platform::InputFile {
 public:
  explicit CountingFile(const platform::InputFile& inner) : inner_(inner) {}

  uint64_t Size() const override { return inner_.Size(); }

  bool ReadAt(uint64_t offset, void* buffer, size_t size, std::string* reason) const override {
    unsigned n = reads.fetch_add(1);
    bytesAsked.fetch_add(size);
    uint64_t largest = largestRead.load();
    while (size > largest && !largestRead.compare_exchange_weak(largest, size)) {
    }
    if (offset + size > inner_.Size() || offset + size < offset) outsideFile.store(true);
    if (beforeRead && !beforeRead(n)) {
      if (reason) *reason = "injected read failure";
      return false;
    }
    return inner_.ReadAt(offset, buffer, size, reason);
  }

  std::function<bool(unsigned)> beforeRead;
  mutable std::atomic<unsigned> reads{0};
  mutable std::atomic<uint64_t> bytesAsked{0};
  mutable std::atomic<uint64_t> largestRead{0};
  mutable std::atomic<bool> outsideFile{false};

 private:
  const platform::InputFile& inner_;
};

}  // namespace hostile
