// Recognition and index walk of .kva archives.
#include "convert/archive.h"

#include <cstring>

#include "convert/byte_reader.h"

namespace convert {

bool ParseArchiveHeader(const uint8_t* bytes, size_t size, ArchiveHeader* header, Rejection* why) {
  ByteReader reader(bytes, size);
  const uint8_t* signature = nullptr;
  if (size < kArchiveHeaderSize || !reader.ReadBytes(sizeof kArchiveSignature, &signature)) {
    *why = Rejection::kTooShort;
    return false;
  }
  if (std::memcmp(signature, kArchiveSignature, sizeof kArchiveSignature) != 0) {
    *why = Rejection::kBadSignature;
    return false;
  }
  reader.ReadU32LE(&header->entryCount);
  reader.ReadU32LE(&header->indexOffset);
  reader.ReadU32LE(&header->indexSize);
  return true;
}

Rejection WalkIndex(const uint8_t* block, size_t blockSize, uint32_t entryCount, uint64_t fileSize,
                    std::vector<IndexEntry>* entries, uint32_t* badEntry) {
  // Every entry takes at least 20 bytes: a count the block cannot hold is refused before any
  // per-entry work or allocation.
  if (entryCount > blockSize / kIndexEntryFixedSize) {
    *badEntry = static_cast<uint32_t>(blockSize / kIndexEntryFixedSize);
    return Rejection::kIndexTooShort;
  }
  entries->clear();
  entries->reserve(entryCount);
  ByteReader reader(block, blockSize);
  for (uint32_t n = 0; n < entryCount; ++n) {
    IndexEntry entry;
    uint32_t nameWord = 0;
    const uint8_t* name = nullptr;
    *badEntry = n;
    if (!reader.ReadU32LE(&entry.dataOffset) || !reader.ReadU32LE(&entry.dataSize) ||
        !reader.ReadU32LE(&nameWord) || !reader.Skip(8)) {
      return Rejection::kIndexTooShort;
    }
    entry.nameLength = nameWord >> 8;
    entry.nameOffset = static_cast<uint32_t>(reader.offset());
    if (!reader.ReadBytes(entry.nameLength, &name)) return Rejection::kIndexTooShort;
    if (static_cast<uint64_t>(entry.dataOffset) + entry.dataSize > fileSize) {
      return Rejection::kEntryOutsideFile;
    }
    const void* zero = std::memchr(name, 0, entry.nameLength);
    entry.nameSize = zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - name) : entry.nameLength;
    entries->push_back(entry);
  }
  return Rejection::kNone;
}

ArchiveTable ReadArchiveTable(const platform::InputFile& file) {
  ArchiveTable table;
  uint64_t fileSize = file.Size();
  uint8_t headerBytes[kArchiveHeaderSize];
  if (fileSize < kArchiveHeaderSize) {
    table.rejection = Rejection::kTooShort;
    return table;
  }
  if (!file.ReadAt(0, headerBytes, sizeof headerBytes, &table.readReason)) {
    table.rejection = Rejection::kReadFailed;
    return table;
  }
  if (!ParseArchiveHeader(headerBytes, sizeof headerBytes, &table.header, &table.rejection)) {
    return table;
  }
  const ArchiveHeader& header = table.header;
  if (static_cast<uint64_t>(header.indexOffset) + header.indexSize > fileSize) {
    table.rejection = Rejection::kIndexOutsideFile;
    return table;
  }
  table.indexBlock.resize(header.indexSize);
  if (!file.ReadAt(header.indexOffset, table.indexBlock.data(), header.indexSize, &table.readReason)) {
    table.rejection = Rejection::kReadFailed;
    return table;
  }
  table.rejection = WalkIndex(table.indexBlock.data(), table.indexBlock.size(), header.entryCount,
                              fileSize, &table.entries, &table.badEntry);
  return table;
}

std::string DescribeRejection(const ArchiveTable& table) {
  switch (table.rejection) {
    case Rejection::kNone: return "an archive";
    case Rejection::kTooShort: return "not an archive: too short for the header";
    case Rejection::kBadSignature: return "not an archive: bad signature";
    case Rejection::kIndexOutsideFile: return "not an archive: index outside the file";
    case Rejection::kIndexTooShort:
      return "not an archive: entry " + std::to_string(table.badEntry) + " runs past the index";
    case Rejection::kEntryOutsideFile:
      return "not an archive: entry " + std::to_string(table.badEntry) + "'s data outside the file";
    case Rejection::kReadFailed: return "cannot read: " + table.readReason;
  }
  return "not an archive";
}

}  // namespace convert
