#include "convert/entry_step.h"

#include "convert/entry_name.h"
#include "convert/wave.h"
#include "platform/paths.h"

namespace convert {

std::optional<std::string> EntryWaveFileName(const ArchiveTable& table, const IndexEntry& entry) {
  if (entry.dataSize < kWaveEntryHeaderSize || table.DataOutsideFile(entry)) return std::nullopt;
  return WaveFileName(table.Name(entry));
}

std::string EntryWavePath(const ArchiveTable& table, const IndexEntry& entry, const std::string& outDir) {
  std::optional<std::string> name = EntryWaveFileName(table, entry);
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

EntryResult EntryStep::Run(const IndexEntry& entry, const std::string& path) {
  EntryResult result;
  uint8_t header[kWaveEntryHeaderSize];
  if (!ReadHeader(entry, header, &result) || path.empty()) return result;
  result.kind = WriteWave(header, file_, entry.dataOffset, entry.dataSize, path, &result.reason);
  result.written = result.kind == platform::Failure::kNone;
  if (!result.written) result.path = path;
  return result;
}

}  // namespace convert
