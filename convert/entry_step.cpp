#include "convert/entry_step.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "convert/digest.h"
#include "convert/entry_name.h"
#include "convert/file_names.h"
#include "convert/wave.h"
#include "platform/paths.h"

namespace convert {

std::optional<std::string> EntryWaveFileName(const ArchiveTable& table, const IndexEntry& entry) {
  if (entry.dataSize < kWaveEntryHeaderSize || table.DataOutsideFile(entry)) return std::nullopt;
  return WaveFileName(table.Name(entry));
}

std::string EntryWavePath(const EntryFileNames& names, uint32_t n, const std::string& outDir) {
  std::optional<std::string> name = names.Of(n);
  return name ? platform::JoinPath(outDir, *name) : std::string();
}

bool EntryStep::ReadHeader(const IndexEntry& entry, uint8_t (&header)[kWaveEntryHeaderSize], EntryResult* result) {
  // A damaged entry is walked over like an entry of another kind; a size of 0 reads nothing.
  if (entry.dataSize == 0 || table_.DataOutsideFile(entry)) return false;
  size_t headerSize = entry.dataSize < sizeof header ? entry.dataSize : sizeof header;
  if (!file_.ReadAt(entry.dataOffset, header, headerSize, &result->reason)) {
    result->kind = platform::Failure::kReadFailed;
    return false;
  }
  return IsSoundEntry(header, headerSize);
}

uint8_t* EntryStep::Buffer(size_t size) {
  if (size > wholeLimit_) return nullptr;
  if (size > capacity_) {
    // Grown by doubling, so that entries of rising sizes cost few allocations; where the larger
    // block is refused, the exact size may still be had.
    size_t grown = std::min(std::max(size, 2 * capacity_), wholeLimit_);
    buffer_.reset();
    capacity_ = 0;
    buffer_.reset(new (std::nothrow) uint8_t[grown]);
    if (!buffer_ && grown > size) buffer_.reset(new (std::nothrow) uint8_t[grown = size]);
    if (buffer_) capacity_ = grown;
  }
  return buffer_.get();
}

EntryResult EntryStep::Run(const IndexEntry& entry, const std::string& path, uint64_t* digest) {
  EntryResult result;
  uint8_t header[kWaveEntryHeaderSize];
  if (!ReadHeader(entry, header, &result) || path.empty()) return result;
  WaveFileParts wave = WaveFileOf(header, entry.dataOffset, entry.dataSize);
  const size_t fileSize = kWaveFileHeaderSize + size_t{wave.samplesSize};
  if (uint8_t* whole = entry.dataSize <= wholeLimit_ ? Buffer(fileSize) : nullptr) {
    // One read of the samples behind the WAV header, and one write of the file: no file is made
    // when the read fails.
    std::memcpy(whole, wave.header.data(), kWaveFileHeaderSize);
    result.kind = file_.ReadAt(wave.samplesOffset, whole + kWaveFileHeaderSize, wave.samplesSize, &result.reason)
                      ? platform::WriteFileAtomically(path, whole, fileSize, &result.reason)
                      : platform::Failure::kReadFailed;
    if (digest && result.kind == platform::Failure::kNone) *digest = DigestOf(whole, fileSize);
  } else {
    result.kind = WriteWave(header, file_, entry.dataOffset, entry.dataSize, path, &result.reason, digest,
                            digestBeside_);
  }
  result.written = result.kind == platform::Failure::kNone;
  if (!result.written) result.path = path;
  return result;
}

}  // namespace convert
