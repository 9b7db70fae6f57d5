// An archive held in memory, and a wrapper that counts and can fail or shrink reads: the fuzz
// targets and the hostile tests feed the core through these instead of a file on disk.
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

class MemoryFile : public platform::InputFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
  explicit MemoryFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  uint64_t Size() const override { return bytes_.size(); }

  bool ReadAt(uint64_t offset, void* buffer, size_t size, std::string* reason) const override {
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
      if (reason) *reason = "unexpected end of file";
      return false;
    }
    if (size > 0) std::memcpy(buffer, bytes_.data() + offset, size);
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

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
