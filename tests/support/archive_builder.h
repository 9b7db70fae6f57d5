// Builds .kva archives in memory for tests, fuzz seeds and benchmarks: header, entries' data,
// then the index block (or the other way round), each field settable so that broken archives
// are as easy as good ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& bytes, size_t at, uint16_t value);
void PutU32(Bytes& bytes, size_t at, uint32_t value);

struct SoundFormat {
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  uint16_t formatTag = 1;  // bytes 36-37 of the entry, which the WAV file does not take over
};

// The data of a sound entry: the 56-byte entry header followed by `samples`.
Bytes SoundEntryData(const Bytes& samples, const SoundFormat& format = {});
// `count` sample bytes of a recognisable pattern that starts from `seed`.
Bytes PatternBytes(size_t count, uint32_t seed);
// The 44 + samples bytes the converter must write for SoundEntryData(samples, format).
Bytes ExpectedWave(const Bytes& samples, const SoundFormat& format = {});

struct EntryLayout {
  std::string name;          // CP932 bytes
  Bytes data;                // placed in the file unless dataOffset/dataSize override it
  int64_t dataOffset = -1;   // -1: where the builder put `data`
  int64_t dataSize = -1;     // -1: data.size()
  int64_t nameLength = -1;   // -1: name.size(); the name word holds it in bits 8 to 31
  uint8_t nameWordLowBits = 0;
  uint32_t ignored12 = 0, ignored16 = 0;
};

struct ArchiveLayout {
  std::vector<EntryLayout> entries;
  int64_t entryCount = -1;   // -1: entries.size()
  int64_t indexOffset = -1;  // -1: where the builder put the index
  int64_t indexSize = -1;    // -1: the index's real size
  uint32_t headerTail = 0;   // bytes 28-31
  bool badSignature = false;
  bool indexFirst = false;   // the index right after the header, the entries' data after it
};

Bytes BuildArchive(const ArchiveLayout& layout);

// Convenience: an archive of sound entries named `names`, each with its own sample pattern.
Bytes SoundArchive(const std::vector<std::string>& names, size_t samplesEach = 64);

}  // namespace testkit
