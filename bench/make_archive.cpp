// make_archive: writes large synthetic .kva archives for the benchmark, front to back in one pass
// (header, entries' data, index), so that no archive has to fit in memory. The content depends
// only on the shape, so every run of the generator gives the same bytes. The shape "huge" is one
// sound entry of 3 GiB in a sparse file: its samples are a hole, which takes no disk.
// With --describe it reads an archive's index and prints the figures the benchmark's bounds need.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const uint8_t kSignature[16] = {0x41, 0x52, 0x43, 0x46, 0x4F, 0x52, 0x4D, 0x32,
                                0x20, 0x5A, 0x45, 0x4C, 0x4D, 0x20, 0x1A, 0x00};
constexpr uint32_t kEntryHeaderSize = 56;

const char kUsage[] =
    "Usage: make_archive --shape large|small|music|huge OUT.kva\n"
    "       make_archive --entries N --entry-size BYTES OUT.kva\n"
    "       make_archive --describe ARCHIVE\n"
    "Shapes: large = 5000 entries of 100 KiB, small = 100000 entries of 1 KiB,\n"
    "music = 16 entries of 64 MiB, huge = one sound entry of 3 GiB, sparse (its index first).\n"
    "Every 1000th entry has a CP932 name; every 1000th, offset by 500, is not a sound.\n";

void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

// Entries are numbered from 1, as their names are.
bool IsSound(uint32_t number) { return number % 1000 != 500; }

std::string EntryName(uint32_t number) {
  char text[32];
  if (number % 1000 == 0) {
    // Two CP932 names: one whose first character has the trail byte 0x5C, one of three kanji.
    if ((number / 1000) % 2 == 1) {
      std::snprintf(text, sizeof text, "\x83\x5C\x89\xB9%05" PRIu32 ".dat", number);
    } else {
      std::snprintf(text, sizeof text, "\x8C\xF8\x89\xCA\x89\xB9%03" PRIu32 ".dat", number / 1000);
    }
  } else {
    std::snprintf(text, sizeof text, "se%05" PRIu32 ".%s", number, IsSound(number) ? "dat" : "bin");
  }
  return text;
}

// The entry's data: a 56-byte sound header (or another kind's tag) and xorshift samples.
void FillEntry(uint32_t number, uint8_t* data, uint32_t size) {
  uint32_t state = number * 2654435761u + 1;
  for (uint32_t at = 0; at < size; at += 4) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    uint8_t word[4];
    PutU32(word, state);
    std::memcpy(data + at, word, size - at < 4 ? size - at : 4);
  }
  if (size < kEntryHeaderSize) return;
  std::memset(data, 0, kEntryHeaderSize);
  PutU32(data, number);
  std::memcpy(data + 4, IsSound(number) ? "WAV\0" : "DAT\0", 4);
  bool stereo = number % 2 == 0;
  uint16_t channels = stereo ? 2 : 1;
  uint32_t rate = stereo ? 44100 : 22050;
  uint16_t align = static_cast<uint16_t>(channels * 2);
  PutU16(data + 36, 1);
  PutU16(data + 38, channels);
  PutU32(data + 40, rate);
  PutU32(data + 44, rate * align);
  PutU16(data + 48, align);
  PutU16(data + 50, 16);
  PutU32(data + 52, size - kEntryHeaderSize);
}

bool ParseCount(const char* text, uint64_t limit, uint32_t* value) {
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || parsed == 0 || parsed > limit) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

int Generate(const char* path, uint32_t entries, uint32_t entrySize) {
  uint64_t indexSize = 0;
  for (uint32_t n = 1; n <= entries; ++n) indexSize += 20 + EntryName(n).size();
  uint64_t indexOffset = 32 + static_cast<uint64_t>(entries) * entrySize;
  // Offsets go through a signed 32-bit seek in the original tool: stay below 2 GiB.
  if (indexOffset + indexSize >= (uint64_t{1} << 31)) {
    std::fprintf(stderr, "make_archive: an archive of %" PRIu64 " bytes would not stay below 2 GiB\n",
                 indexOffset + indexSize);
    return 2;
  }
  std::FILE* out = std::fopen(path, "wb");
  if (!out) {
    std::perror(path);
    return 1;
  }
  std::vector<uint8_t> buffer(entrySize > 32 ? entrySize : 32);
  uint8_t* data = buffer.data();
  std::memcpy(data, kSignature, 16);
  PutU32(data + 16, entries);
  PutU32(data + 20, static_cast<uint32_t>(indexOffset));
  PutU32(data + 24, static_cast<uint32_t>(indexSize));
  PutU32(data + 28, 0);
  bool ok = std::fwrite(data, 1, 32, out) == 32;
  for (uint32_t n = 1; ok && n <= entries; ++n) {
    FillEntry(n, data, entrySize);
    ok = std::fwrite(data, 1, entrySize, out) == entrySize;
  }
  for (uint32_t n = 1; ok && n <= entries; ++n) {
    std::string name = EntryName(n);
    uint8_t fixed[20];
    PutU32(fixed, static_cast<uint32_t>(32 + static_cast<uint64_t>(n - 1) * entrySize));
    PutU32(fixed + 4, entrySize);
    PutU32(fixed + 8, static_cast<uint32_t>(name.size()) << 8);
    PutU32(fixed + 12, 0);
    PutU32(fixed + 16, 0);
    ok = std::fwrite(fixed, 1, 20, out) == 20 && std::fwrite(name.data(), 1, name.size(), out) == name.size();
  }
  if (std::fclose(out) != 0 || !ok) {
    std::perror(path);
    return 1;
  }
  return 0;
}

// One sound entry of `entrySize` bytes whose samples are a hole: the header, the index and the
// entry's 56-byte header are written, and the file is then extended to its full size. The index
// comes first, so every offset stays below 2 GiB while the entry is larger.
int GenerateSparse(const char* path, uint32_t entrySize) {
  const std::string name = EntryName(1);
  const uint32_t indexSize = static_cast<uint32_t>(20 + name.size());
  const uint32_t dataOffset = 32 + indexSize;
  std::vector<uint8_t> head(dataOffset + kEntryHeaderSize, 0);
  std::memcpy(head.data(), kSignature, 16);
  PutU32(&head[16], 1);
  PutU32(&head[20], 32);
  PutU32(&head[24], indexSize);
  PutU32(&head[32], dataOffset);
  PutU32(&head[36], entrySize);
  PutU32(&head[40], static_cast<uint32_t>(name.size()) << 8);
  std::memcpy(&head[52], name.data(), name.size());
  FillEntry(1, &head[dataOffset], kEntryHeaderSize);
  PutU32(&head[dataOffset + 52], entrySize - kEntryHeaderSize);
  std::FILE* out = std::fopen(path, "wb");
  if (!out) {
    std::perror(path);
    return 1;
  }
  bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
  if (std::fclose(out) != 0 || !ok) {
    std::perror(path);
    return 1;
  }
  std::error_code error;
  std::filesystem::resize_file(path, uint64_t{dataOffset} + entrySize, error);
  if (error) {
    std::fprintf(stderr, "make_archive: %s: %s\n", path, error.message().c_str());
    return 1;
  }
  return 0;
}

// Prints key=value figures of an existing archive: what the memory bound is computed from.
int Describe(const char* path) {
  std::FILE* in = std::fopen(path, "rb");
  if (!in) {
    std::perror(path);
    return 1;
  }
  uint8_t header[32];
  if (std::fread(header, 1, 32, in) != 32 || std::memcmp(header, kSignature, 16) != 0) {
    std::fprintf(stderr, "make_archive: %s is not an archive\n", path);
    std::fclose(in);
    return 1;
  }
  uint32_t entries = GetU32(header + 16);
  uint32_t indexOffset = GetU32(header + 20);
  uint32_t indexSize = GetU32(header + 24);
  std::vector<uint8_t> index(indexSize);
  if (std::fseek(in, static_cast<long>(indexOffset), SEEK_SET) != 0 ||
      std::fread(index.data(), 1, indexSize, in) != indexSize) {
    std::fprintf(stderr, "make_archive: %s: cannot read the index\n", path);
    std::fclose(in);
    return 1;
  }
  std::fclose(in);
  uint32_t largest = 0;
  uint64_t dataBytes = 0;
  size_t at = 0;
  for (uint32_t n = 0; n < entries && at + 20 <= index.size(); ++n) {
    uint32_t size = GetU32(&index[at + 4]);
    if (size > largest) largest = size;
    dataBytes += size;
    at += 20 + (GetU32(&index[at + 8]) >> 8);
  }
  std::printf("entries=%" PRIu32 " index_size=%" PRIu32 " largest_entry=%" PRIu32 " data_bytes=%" PRIu64 "\n",
              entries, indexSize, largest, dataBytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t entries = 0;
  uint32_t entrySize = 0;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--describe" && hasValue) return Describe(argv[i + 1]);
    if (arg == "--shape" && hasValue) {
      std::string shape = argv[++i];
      if (shape == "large") {
        entries = 5000;
        entrySize = 100 * 1024;
      } else if (shape == "small") {
        entries = 100000;
        entrySize = 1024;
      } else if (shape == "music") {
        entries = 16;
        entrySize = 64 * 1024 * 1024;
      } else if (shape == "huge") {
        if (i + 1 >= argc) break;
        return GenerateSparse(argv[i + 1], 3u << 30);
      } else {
        std::fprintf(stderr, "make_archive: unknown shape '%s'\n%s", shape.c_str(), kUsage);
        return 2;
      }
    } else if (arg == "--entries" && hasValue) {
      if (!ParseCount(argv[++i], 0xFFFFFFFFu, &entries)) {
        std::fprintf(stderr, "make_archive: bad entry count\n");
        return 2;
      }
    } else if (arg == "--entry-size" && hasValue) {
      if (!ParseCount(argv[++i], 0xFFFFFFFFu, &entrySize) || entrySize < kEntryHeaderSize) {
        std::fprintf(stderr, "make_archive: an entry needs at least %u bytes\n", kEntryHeaderSize);
        return 2;
      }
    } else if (arg[0] != '-' && !path) {
      path = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (!path || entries == 0 || entrySize == 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return Generate(path, entries, entrySize);
}
