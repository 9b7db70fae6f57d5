// The .kva container: its header, its index entries, recognition of a file as an archive and
// the walk of its index. Recognition checks the whole table against the file before anything
// is extracted, so extraction never reads outside the file or the loaded index block.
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
  kIndexOutsideFile,  // the index block does not lie inside the file
  kIndexTooShort,     // the walk of entryCount entries runs past the index block
  kEntryOutsideFile,  // an entry's data range does not lie inside the file
  kReadFailed,        // the system failed a read of the header or the index
};

bool ParseArchiveHeader(const uint8_t* bytes, size_t size, ArchiveHeader* header, Rejection* why);

// Walks `entryCount` entries of an index block. `badEntry` names the entry that failed.
Rejection WalkIndex(const uint8_t* block, size_t blockSize, uint32_t entryCount, uint64_t fileSize,
                    std::vector<IndexEntry>* entries, uint32_t* badEntry);

// The result of recognising a file: header, index block and the walked entries.
struct ArchiveTable {
  Rejection rejection = Rejection::kNone;
  uint32_t badEntry = 0;    // with kEntryOutsideFile or kIndexTooShort
  std::string readReason;   // with kReadFailed
  ArchiveHeader header;
  std::vector<uint8_t> indexBlock;  // holds the entries' names
  std::vector<IndexEntry> entries;

  // An entry's name: CP932 bytes up to its first zero byte.
  std::string_view Name(const IndexEntry& entry) const {
    return {reinterpret_cast<const char*>(indexBlock.data()) + entry.nameOffset, entry.nameSize};
  }
};

// Reads and checks header and index. Throws std::bad_alloc only when the index block, which is
// never larger than the file, cannot be allocated.
ArchiveTable ReadArchiveTable(const platform::InputFile& file);

// One line of text for a rejection, naming the entry where one is at fault.
std::string DescribeRejection(const ArchiveTable& table);

}  // namespace convert
