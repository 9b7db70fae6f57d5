// Recognition and index walk over an in-memory archive, and the name rule over every entry
// name found: nothing is read outside the file, nothing allocated beyond what the file backs, and
// the walk goes exactly as far as the index inside the file holds entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/archive.h"
#include "convert/entry_name.h"
#include "fuzz/fuzz_support.h"
#include "tests/hostile/counting_file.h"
#include "tests/support/memory_file.h"

using fuzzkit::Check;

namespace {

bool IsValidUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    auto c = static_cast<uint8_t>(text[at]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return false;
    for (size_t i = 1; i < length; ++i) {
      if ((static_cast<uint8_t>(text[at + i]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

void CheckName(std::string_view name) {
  Check(name.find('\0') == std::string_view::npos, "a name keeps a zero byte");
  std::string decoded = convert::DecodeCp932(name);
  Check(IsValidUtf8(decoded), "decoded name is not UTF-8");
  std::optional<std::string> file = convert::WaveFileName(name);
  if (!file) return;
  Check(file->size() >= 4 && file->compare(file->size() - 4, 4, ".wav") == 0, "file name without .wav");
  Check(file->find('/') == std::string::npos && file->find('\\') == std::string::npos &&
            file->find(':') == std::string::npos,
        "file name holds a delimiter: " + *file);
  Check(*file != "." && *file != "..", "file name is a folder reference");
  Check(IsValidUtf8(*file), "file name is not UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testkit::MemoryFile memory(data, size);
  hostile::CountingFile file(memory);
  convert::ArchiveTable table = convert::ReadArchiveTable(file);
  Check(!file.outsideFile.load(), "a read reached outside the file");
  Check(file.reads.load() <= 2, "more than the header and index reads");
  Check(table.indexBlock.size() <= size, "index block larger than the file");
  Check(table.entries.capacity() <= table.indexBlock.size() / convert::kIndexEntryFixedSize,
        "entry table larger than the index block can hold");
  Check(!convert::DescribeRejection(table).empty(), "empty rejection text");
  Check(table.rejection != convert::Rejection::kReadFailed, "an in-memory read failed");
  if (table.rejection == convert::Rejection::kNone) {
    Check(table.fileSize == size, "file size differs");
    Check(table.entries.size() == hostile::ModelWalkable(data, size), "the walk stopped where the model does not");
    uint32_t outside = 0;
    for (const convert::IndexEntry& entry : table.entries) {
      bool past = entry.dataSize > 0 && static_cast<uint64_t>(entry.dataOffset) + entry.dataSize > size;
      Check(table.DataOutsideFile(entry) == past, "entry data outside the file not marked");
      outside += past;
      Check(entry.nameSize <= entry.nameLength, "name longer than recorded");
      Check(static_cast<uint64_t>(entry.nameOffset) + entry.nameLength <= table.indexBlock.size(),
            "name outside the index block");
      CheckName(table.Name(entry));
    }
    Check(table.dataOutside == outside, "damaged entries miscounted");
    Check(table.Damaged() == (outside > 0 || table.entries.size() < table.header.entryCount), "damage misjudged");
  } else {
    Check(table.entries.empty(), "a rejected file has entries");
    // Rejected input still serves as a name, up to its first zero byte as the walk cuts one.
    std::string_view raw(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    CheckName(raw.substr(0, raw.find('\0')));
  }

  // The walk on its own, with the input as the block and a count taken from it.
  if (size >= 4) {
    std::vector<convert::IndexEntry> entries;
    uint32_t count = fuzzkit::GetLE(data, 4);
    const uint8_t* block = data + 4;
    size_t blockSize = size - 4;
    convert::WalkIndex(block, blockSize, count, &entries);
    Check(entries.capacity() <= blockSize / convert::kIndexEntryFixedSize, "walk reserved past the block");
    Check(entries.size() <= count, "walked more than the count");
    if (entries.size() < count) {
      // It stopped only because the next entry does not fit.
      uint64_t at = entries.empty() ? 0 : uint64_t{entries.back().nameOffset} + entries.back().nameLength;
      Check(at + 20 > blockSize || at + 20 + (fuzzkit::GetLE(block + at + 8, 4) >> 8) > blockSize,
            "the walk stopped early");
    }
  }
  return 0;
}
