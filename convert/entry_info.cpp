/*
 * Classifies one archive entry for a listing and renders the results as text. DescribeEntry runs
 * its checks from cheapest to dearest and returns at the first that settles the kind, so the size
 * and file name are filled in only once all have passed. The text helpers keep no state.
 */
#include "convert/entry_info.h"

#include <cstdio>

#include "convert/digest.h"
#include "convert/entry_step.h"
#include "convert/file_names.h"

namespace convert {

EntryInfo DescribeEntry(const platform::InputFile& file, const EntryFileNames& names, uint32_t n, bool digest) {
  const ArchiveTable& table = names.table();
  const IndexEntry& entry = table.entries[n];
  EntryInfo info;
  // Tested first because ReadHeader answers a plain false here, which would pass for kOther.
  if (table.DataOutsideFile(entry)) {
    info.kind = EntryKind::kDamaged;
    return info;
  }
  // The same read of the header as the conversion's, so a listing and a run never disagree.
  uint8_t head[kWaveEntryHeaderSize];
  EntryResult read;
  bool sound = EntryStep(file, table).ReadHeader(entry, head, &read);
  // ReadHeader returns false for a failed read too, so the failure must be ruled out before
  // `sound` is trusted.
  if (read.kind == platform::Failure::kReadFailed) {
    info.kind = EntryKind::kUnreadable;
    info.reason = read.reason;
    return info;
  }
  if (!sound) return info;
  // Only the bytes actually read are offered; the rest of `head` is uninitialised.
  if (!ReadWaveFormat(head, entry.dataSize < sizeof head ? entry.dataSize : sizeof head, &info.format)) {
    info.kind = EntryKind::kShort;
    return info;
  }
  if (digest) {
    uint64_t sum = 0;
    platform::Failure failure = DigestWave(file, WaveFileOf(head, entry.dataOffset, entry.dataSize), &sum, &info.reason);
    if (failure != platform::Failure::kNone) {
      info.kind = EntryKind::kUnreadable;
      if (failure == platform::Failure::kOutOfMemory) info.reason = "not enough memory";
      return info;
    }
    info.digest = sum;
  }
  info.kind = EntryKind::kSound;
  info.sampleBytes = entry.dataSize - static_cast<uint32_t>(kWaveEntryHeaderSize);
  info.fileName = names.Of(n);
  return info;
}

std::optional<std::string> EntryInfo::DurationText() const {
  std::optional<double> seconds = Duration();
  if (!seconds) return std::nullopt;
  // Ample room: the longest duration, 4294967295 bytes at 1 byte per second, prints as 14
  // characters.
  char text[48];
  std::snprintf(text, sizeof text, "%.3f", *seconds);
  return std::string(text);
}

const char* EntryKindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::kSound: return "sound";
    case EntryKind::kOther: return "other";
    case EntryKind::kShort: return "short";
    case EntryKind::kUnreadable: return "unreadable";
    case EntryKind::kDamaged: return "damaged";
  }
  return "other";
}

std::string Printable(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass as control
    // characters.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace convert
