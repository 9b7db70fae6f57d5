#include "convert/entry_step.h"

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
  uint8_t header[kWaveEntryHeaderSize];
  size_t headerSize = entry.dataSize < sizeof header ? entry.dataSize : sizeof header;
  if (!file_.ReadAt(entry.dataOffset, header, headerSize, &result.reason)) {
    result.kind = platform::Failure::kReadFailed;
    return result;
  }
  if (path.empty() || !IsSoundEntry(header, headerSize)) return result;
  result.kind = WriteWave(header, file_, entry.dataOffset, entry.dataSize, path, &result.reason);
  result.written = result.kind == platform::Failure::kNone;
  if (!result.written) result.path = path;
  return result;
}

}  // namespace convert
