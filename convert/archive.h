// The .kva container: its header, its index entries, recognition of a file as an archive and
// the walk of its index. Only the part of the index that lies inside the file is read, and the
// walk stops at the first entry that does not fit in it; entries whose data lies outside the
// file are kept in the table but marked, so that extraction never reads outside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace convert {

inline constexpr size_t kArchiveHeaderSize = 32;
inline constexpr size_t kIndexEntryFixedSize = 20;
inline constexpr uint8_t kArchiveSignature[16] = {0x41, 0x52, 0x43, 0x46, 0x4F, 0x52, 0x4D, 0x32,
                                                  0x20, 0x5A, 0x45, 0x4C, 0x4D, 0x20, 0x1A, 0x00};

struct ArchiveHeader {
  uint32_t entryCount = 0;
  uint32_t indexOffset = 0;
  uint32_t indexSize = 0;
};

// 20 bytes, no more than the entry takes in the index, so the table never outgrows the file.
struct IndexEntry {
  uint32_t dataOffset = 0;
  uint32_t dataSize = 0;
  uint32_t nameLength = 0;  // as recorded: bits 8 to 31 of the name word
  uint32_t nameOffset = 0;  // where the name starts in the index block
  uint32_t nameSize = 0;    // up to the name's first zero byte
};

// Why a file is not taken as an archive.
enum class Rejection {
  kNone,
  kTooShort,          // shorter than the 32-byte header
  kBadSignature,
  kReadFailed,        // the system failed a read of the header or the index
};

bool ParseArchiveHeader(const uint8_t* bytes, size_t size, ArchiveHeader* header, Rejection* why);

// Walks up to `entryCount` entries of an index block, stopping at the first entry whose 20 bytes
// or name do not lie inside the block.
void WalkIndex(const uint8_t* block, size_t blockSize, uint32_t entryCount, std::vector<IndexEntry>* entries);

// The result of recognising a file: header, the index as far as the file holds it, and the
// entries walked.
struct ArchiveTable {
  Rejection rejection = Rejection::kNone;
  std::string readReason;   // with kReadFailed
  ArchiveHeader header;
  uint64_t fileSize = 0;
  std::vector<uint8_t> indexBlock;  // the part of the index block inside the file; holds the names
  std::vector<IndexEntry> entries;  // every entry, unless the index is cut
  uint32_t dataOutside = 0;         // walked entries whose data does not lie inside the file

  // An entry's name: CP932 bytes up to its first zero byte.
  std::string_view Name(const IndexEntry& entry) const {
    return {reinterpret_cast<const char*>(indexBlock.data()) + entry.nameOffset, entry.nameSize};
  }
  // An entry of size 0 reads nothing, so its offset never puts it outside.
  bool DataOutsideFile(const IndexEntry& entry) const {
    return entry.dataSize > 0 && uint64_t{entry.dataOffset} + entry.dataSize > fileSize;
  }
  // The index ends before the walk reached `entryCount` entries.
  bool IndexCut() const { return entries.size() < header.entryCount; }
  // Not even the first entry could be walked: there is nothing to convert.
  bool NothingWalkable() const { return header.entryCount > 0 && entries.empty(); }
  // Entries that give nothing because the index is cut or their data lies outside the file.
  uint32_t DamagedEntries() const {
    return header.entryCount - static_cast<uint32_t>(entries.size()) + dataOutside;
  }
  bool Damaged() const { return DamagedEntries() > 0; }
};

// Reads the header and as much of the index as lies inside the file, and walks it. Throws
// std::bad_alloc, and nothing else, when the index, which is never larger than the file, cannot
// be held in memory.
ArchiveTable ReadArchiveTable(const platform::InputFile& file);

// One line of text for a rejection.
std::string DescribeRejection(const ArchiveTable& table);

}  // namespace convert
