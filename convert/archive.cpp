/*
 * Turns an open file into an ArchiveTable in three steps: check the header, load the part of the
 * index block that the file holds, then walk that block entry by entry. A rejected file comes back
 * with the reason in the table's rejection field, whereas a cut index or data outside the file
 * leaves that field at kNone and shows only in the entries walked and the dataOutside count.
 * Entries refer to their names by offset into indexBlock, so the two must stay together.
 */
#include "convert/archive.h"

#include <cstring>
#include <new>

#include "convert/byte_reader.h"

namespace convert {

bool ParseArchiveHeader(const uint8_t* bytes, size_t size, ArchiveHeader* header, Rejection* why) {
  ByteReader reader(bytes, size);
  const uint8_t* signature = nullptr;
  // The size test covers the three integers after the signature too, so their reads below need no
  // check.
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

void WalkIndex(const uint8_t* block, size_t blockSize, uint32_t entryCount, std::vector<IndexEntry>* entries) {
  // Every entry takes at least 20 bytes, so the block bounds the table before any entry is read.
  size_t fits = blockSize / kIndexEntryFixedSize;
  entries->clear();
  entries->reserve(entryCount < fits ? entryCount : fits);
  ByteReader reader(block, blockSize);
  for (uint32_t n = 0; n < entryCount; ++n) {
    IndexEntry entry;
    uint32_t nameWord = 0;
    const uint8_t* name = nullptr;
    if (reader.remaining() < kIndexEntryFixedSize) return;
    reader.ReadU32LE(&entry.dataOffset);
    reader.ReadU32LE(&entry.dataSize);
    reader.ReadU32LE(&nameWord);
    reader.Skip(8);
    // The low 8 bits of the word are no part of the length: 0x00000C00 gives 12.
    entry.nameLength = nameWord >> 8;
    entry.nameOffset = static_cast<uint32_t>(reader.offset());
    // The walk moves on by the recorded length, not by nameSize, so bytes after a zero still
    // belong to this entry.
    if (!reader.ReadBytes(entry.nameLength, &name)) return;
    const void* zero = std::memchr(name, 0, entry.nameLength);
    entry.nameSize = zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - name) : entry.nameLength;
    entries->push_back(entry);
  }
}

ArchiveTable ReadArchiveTable(const platform::InputFile& file) {
  ArchiveTable table;
  uint64_t fileSize = file.Size();
  table.fileSize = fileSize;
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
  // Added in 64 bits, as a 32-bit sum could wrap round to a small end. With an offset of 100, a
  // size of 50 and a file of 120 bytes, the end is cut to 120 and 20 bytes are read; an offset at
  // or past the end leaves 0.
  uint64_t indexEnd = uint64_t{header.indexOffset} + header.indexSize;
  if (indexEnd > fileSize) indexEnd = fileSize;
  uint64_t inside = header.indexOffset < indexEnd ? indexEnd - header.indexOffset : 0;
  // A block too large for this machine's address space is out of memory like any other.
  if (inside > table.indexBlock.max_size()) throw std::bad_alloc();
  table.indexBlock.resize(static_cast<size_t>(inside));
  if (inside > 0 && !file.ReadAt(header.indexOffset, table.indexBlock.data(), table.indexBlock.size(), &table.readReason)) {
    table.rejection = Rejection::kReadFailed;
    return table;
  }
  WalkIndex(table.indexBlock.data(), table.indexBlock.size(), header.entryCount, &table.entries);
  for (const IndexEntry& entry : table.entries) {
    if (table.DataOutsideFile(entry)) ++table.dataOutside;
  }
  return table;
}

std::string DescribeRejection(const ArchiveTable& table) {
  switch (table.rejection) {
    case Rejection::kNone: return "an archive";
    case Rejection::kTooShort: return "not an archive: too short for the header";
    case Rejection::kBadSignature: return "not an archive: bad signature";
    case Rejection::kReadFailed: return "cannot read: " + table.readReason;
  }
  return "not an archive";
}

}  // namespace convert
