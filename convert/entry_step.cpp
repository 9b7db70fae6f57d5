#include "convert/entry_step.h"

#include <new>

#include "convert/wave.h"

namespace convert {

std::string EntryWavePath(const ArchiveTable& table, const IndexEntry& entry, const std::string& outDir) {
  if (entry.dataSize < kWaveEntryHeaderSize || table.DataOutsideFile(entry)) return {};
  return WavePath(outDir, table.Name(entry));
}

EntryResult EntryStep::Run(const IndexEntry& entry, const std::string& path) {
  EntryResult result;
  // A damaged entry is walked over like an entry of another kind; a size of 0 reads nothing.
  if (entry.dataSize == 0 || table_.DataOutsideFile(entry)) return result;
  if (entry.dataSize > capacity_) {
    buffer_.reset();
    buffer_.reset(new (std::nothrow) uint8_t[entry.dataSize]);
    capacity_ = buffer_ ? entry.dataSize : 0;
    if (!buffer_) {
      result.kind = platform::Failure::kOutOfMemory;
      return result;
    }
  }
  if (!file_.ReadAt(entry.dataOffset, buffer_.get(), entry.dataSize, &result.reason)) {
    result.kind = platform::Failure::kReadFailed;
    return result;
  }
  if (path.empty() || !IsSoundEntry(buffer_.get(), entry.dataSize)) return result;
  result.kind = WriteWave(buffer_.get(), entry.dataSize, path, &result.reason);
  result.written = result.kind == platform::Failure::kNone;
  if (!result.written) result.path = path;
  return result;
}

}  // namespace convert
