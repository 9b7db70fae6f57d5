// Recognition and index walk over an in-memory archive, and the name rule over every entry
// name found: nothing is read outside the file, nothing allocated beyond what the file backs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/archive.h"
#include "convert/entry_name.h"
#include "fuzz/fuzz_support.h"
#include "tests/hostile/memory_file.h"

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
    Check(table.entries.size() == table.header.entryCount, "walked a different number of entries");
    for (const convert::IndexEntry& entry : table.entries) {
      Check(static_cast<uint64_t>(entry.dataOffset) + entry.dataSize <= size, "entry data outside the file");
      Check(entry.nameSize <= entry.nameLength, "name longer than recorded");
      Check(static_cast<uint64_t>(entry.nameOffset) + entry.nameLength <= table.indexBlock.size(),
            "name outside the index block");
      CheckName(table.Name(entry));
    }
  } else {
    // Rejected input still serves as a name, up to its first zero byte as the walk cuts one.
    std::string_view raw(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    CheckName(raw.substr(0, raw.find('\0')));
  }

  // The walk on its own, with the input as the block and a count and file size taken from it.
  if (size >= 8) {
    std::vector<convert::IndexEntry> entries;
    uint32_t badEntry = 0;
    uint32_t count = fuzzkit::GetLE(data, 4);
    uint64_t fileSize = fuzzkit::GetLE(data + 4, 4);
    convert::Rejection why = convert::WalkIndex(data + 8, size - 8, count, fileSize, &entries, &badEntry);
    Check(entries.capacity() <= (size - 8) / convert::kIndexEntryFixedSize, "walk reserved past the block");
    if (why == convert::Rejection::kNone) Check(entries.size() == count, "walk count differs");
  }
  return 0;
}
