// One index entry, as both the window's run and the parallel extraction take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "convert/archive.h"
#include "platform/files.h"

namespace convert {

// The path of the WAV file `entry` gives inside `outDir`, or empty when it can give none: its data
// cannot hold the 56-byte entry header or lies outside the file, or its name is not a plain file
// name. Whether it is a sound entry is known only once its data is read.
std::string EntryWavePath(const ArchiveTable& table, const IndexEntry& entry, const std::string& outDir);

struct EntryResult {
  platform::Failure kind = platform::Failure::kNone;
  bool written = false;  // a WAV file was written
  std::string path;      // the WAV file's, when its creation or write failed
  std::string reason;    // the system's, on failure
};

// Reads entries of one archive into a buffer it owns, grown to the largest entry met, and writes
// the sound entries among them as WAV files.
class EntryStep {
 public:
  EntryStep(const platform::InputFile& file, const ArchiveTable& table) : file_(file), table_(table) {}

  // Reads `entry`, unless it is empty or lies outside the file, and writes it to `path` when it
  // is a sound entry and `path` (from EntryWavePath) is not empty. kOutOfMemory when the buffer
  // cannot grow to the entry's size, kReadFailed, or the write's failure.
  EntryResult Run(const IndexEntry& entry, const std::string& path);

 private:
  const platform::InputFile& file_;
  const ArchiveTable& table_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
};

}  // namespace convert
