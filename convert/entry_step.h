// One index entry, as both the window's run and the parallel extraction take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "convert/archive.h"
#include "convert/wave.h"
#include "platform/files.h"

namespace convert {

class EntryFileNames;

// The name of the WAV file `entry` gives, before it is fitted to what the system holds
// (EntryFileNames), or none when it can give none: its data cannot hold the 56-byte entry header
// or lies outside the file, or its name is not a plain file name. Whether it is a sound entry is
// known only once its header is read.
std::optional<std::string> EntryWaveFileName(const ArchiveTable& table, const IndexEntry& entry);
// The path of the WAV file entry `n` gives inside `outDir` under its fitted name, or empty in the
// same cases.
std::string EntryWavePath(const EntryFileNames& names, uint32_t n, const std::string& outDir);

struct EntryResult {
  platform::Failure kind = platform::Failure::kNone;
  bool written = false;  // a WAV file was written
  std::string path;      // the WAV file's, when its creation or write failed
  std::string reason;    // the system's, on failure
};

// A sound entry of up to this many bytes is read with one read into the step's buffer and written
// with one write; a larger one is streamed in pieces.
inline constexpr size_t kWholeEntryLimit = 1024 * 1024;
// What the buffers of all workers of one run may hold together; with more workers than this holds
// of whole entries, each one's limit shrinks, so that memory does not grow with the workers either.
inline constexpr size_t kWholeEntryMemory = 16 * 1024 * 1024;

// Takes the entries of one archive: reads each one's header, and copies the samples of the sound
// entries among them into WAV files: those of up to `wholeLimit` bytes through a buffer the step
// keeps for the next one, larger ones (and any, when the memory for the buffer is refused) in
// pieces, so that memory does not grow with the entries.
class EntryStep {
 public:
  // `digestBeside`: a streamed entry may be digested by a helper thread beside its write (WriteWave),
  // for a run that leaves CPUs idle.
  EntryStep(const platform::InputFile& file, const ArchiveTable& table, size_t wholeLimit = kWholeEntryLimit,
            bool digestBeside = false)
      : file_(file), table_(table), wholeLimit_(wholeLimit), digestBeside_(digestBeside) {}

  // Reads the header of `entry` (its first 56 bytes, or fewer when it is shorter), unless it is
  // empty or lies outside the file, and writes the entry to `path` when it is a sound entry and
  // `path` (from EntryWavePath) is not empty; nothing past the header of any other entry is read.
  // kReadFailed, or the write's failure (kReadFailed as well when the samples cannot be read).
  // With `digest`, a file written gives its digest (DigestOf) there, taken as it is written.
  EntryResult Run(const IndexEntry& entry, const std::string& path, uint64_t* digest = nullptr);

  // The read Run starts with: whether `entry` is a sound entry, its first bytes (up to 56) in
  // `header`. False, with nothing read, for an empty entry or one outside the file; false with
  // `result` set to kReadFailed when the read fails.
  bool ReadHeader(const IndexEntry& entry, uint8_t (&header)[kWaveEntryHeaderSize], EntryResult* result);

 private:
  // Room for `size` bytes, or null when the entry is to be streamed: it is larger than the limit,
  // or the memory is refused.
  uint8_t* Buffer(size_t size);

  const platform::InputFile& file_;
  const ArchiveTable& table_;
  size_t wholeLimit_;
  bool digestBeside_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
};

}  // namespace convert
