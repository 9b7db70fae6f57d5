// A bounds-checked little-endian reader over a byte span. Every read says its width and fails,
// leaving the position unchanged, when fewer bytes remain than it needs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace convert {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t offset() const { return offset_; }
  size_t remaining() const { return size_ - offset_; }

  bool ReadU16LE(uint16_t* value) {
    if (remaining() < 2) return false;
    const uint8_t* p = data_ + offset_;
    *value = static_cast<uint16_t>(p[0] | p[1] << 8);
    offset_ += 2;
    return true;
  }

  bool ReadU32LE(uint32_t* value) {
    if (remaining() < 4) return false;
    const uint8_t* p = data_ + offset_;
    *value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    offset_ += 4;
    return true;
  }

  // Points `bytes` at the next `count` bytes of the span and moves past them.
  bool ReadBytes(size_t count, const uint8_t** bytes) {
    if (remaining() < count) return false;
    *bytes = data_ + offset_;
    offset_ += count;
    return true;
  }

  bool Skip(size_t count) {
    if (remaining() < count) return false;
    offset_ += count;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

}  // namespace convert
