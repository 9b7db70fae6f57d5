// An archive held in memory, read through the same interface as a file on disk, and output
// written from memory.
#pragma once

#include <cstring>
#include <string>

#include "platform/files.h"
#include "tests/support/archive_builder.h"

namespace testkit {

class MemoryFile final : public platform::InputFile {
 public:
  explicit MemoryFile(Bytes bytes) : bytes_(std::move(bytes)) {}
  MemoryFile(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, void* buffer, size_t size, std::string* reason) const override {
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
      if (reason) *reason = "past the end";
      return false;
    }
    if (size) std::memcpy(buffer, bytes_.data() + offset, size);
    return true;
  }

 private:
  Bytes bytes_;
};

// WriteFileAtomically with its body read from memory.
inline platform::Failure WriteAtomically(const std::string& path, const std::string& head, const std::string& body,
                                         std::string* reason) {
  MemoryFile from(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  return platform::WriteFileAtomically(path, head.data(), head.size(), from, 0, body.size(), reason);
}

}  // namespace testkit
