// In-memory .kva archives for tests.
#include "tests/support/archive_builder.h"

#include <cstring>

namespace testkit {

// Composes archive images byte by byte so that tests know each field's position and value. The two
// Put functions overwrite bytes that must already exist, least significant byte first, and do not
// grow the buffer. BuildArchive lays out header, index and data from an ArchiveLayout, and
// SoundArchive fills such a layout with entries made by SoundEntryData over PatternBytes.
// ExpectedWave states the output for the same samples and format, so a test can compare converted
// files with it.
void PutU16(Bytes& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// resize-then-copy: GCC 12 warns falsely on insert() into a freshly sized vector.
static void Append(Bytes& to, const Bytes& from) {
  size_t at = to.size();
  to.resize(at + from.size());
  // With nothing to copy, `at` may equal to.size(), where to[at] would be out of range.
  if (!from.empty()) std::memcpy(&to[at], from.data(), from.size());
}

Bytes PatternBytes(size_t count, uint32_t seed) {
  Bytes bytes(count);
  // Unsigned arithmetic wraps, so a seed gives the same bytes on every platform. The added 1 keeps
  // seed 0 from starting at state 0.
  uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short cycles.
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

Bytes SoundEntryData(const Bytes& samples, const SoundFormat& format) {
  Bytes data(56, 0xEE);  // the unread bytes hold a filler that must not leak into the output
  std::memcpy(&data[4], "WAV\0", 4);
  // Bytes per sample frame: 1 channel of 16 bits gives 2, so at 22050 Hz the byte rate below is
  // 44100.
  uint16_t align = static_cast<uint16_t>(format.channels * format.bits / 8);
  PutU16(data, 36, format.formatTag);
  PutU16(data, 38, format.channels);
  PutU32(data, 40, format.rate);
  PutU32(data, 44, format.rate * align);
  PutU16(data, 48, align);
  PutU16(data, 50, format.bits);
  Append(data, samples);
  return data;
}

Bytes ExpectedWave(const Bytes& samples, const SoundFormat& format) {
  Bytes wave(44);
  uint32_t size = static_cast<uint32_t>(samples.size());
  uint16_t align = static_cast<uint16_t>(format.channels * format.bits / 8);
  std::memcpy(&wave[0], "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 64 sample bytes make a 108-byte file and a
  // size of 100.
  PutU32(wave, 4, size + 36);
  std::memcpy(&wave[8], "WAVEfmt ", 8);
  PutU32(wave, 16, 16);
  // Stays 1 whatever format.formatTag says, so a test can set another tag and see that it is not
  // carried over.
  PutU16(wave, 20, 1);
  PutU16(wave, 22, format.channels);
  PutU32(wave, 24, format.rate);
  PutU32(wave, 28, format.rate * align);
  PutU16(wave, 32, align);
  PutU16(wave, 34, format.bits);
  std::memcpy(&wave[36], "data", 4);
  PutU32(wave, 40, size);
  Append(wave, samples);
  return wave;
}

Bytes BuildArchive(const ArchiveLayout& layout) {
  Bytes file(32, 0);
  static const char kSignature[] = "ARCFORM2 ZELM \x1A";
  // The 16th byte copied is the literal's own terminating zero.
  std::memcpy(file.data(), kSignature, 16);
  if (layout.badSignature) file[3] = 'X';
  // Needed before the index exists, because with indexFirst the data offsets depend on it. Two
  // entries with one-byte names take 42 bytes, so the first data starts at 74.
  size_t indexBytes = 0;
  for (const auto& entry : layout.entries) indexBytes += 20 + entry.name.size();
  Bytes data;
  std::vector<uint32_t> offsets;
  for (const auto& entry : layout.entries) {
    offsets.push_back(static_cast<uint32_t>(32 + (layout.indexFirst ? indexBytes : 0) + data.size()));
    data.insert(data.end(), entry.data.begin(), entry.data.end());
  }
  Bytes index;
  for (size_t i = 0; i < layout.entries.size(); ++i) {
    const EntryLayout& entry = layout.entries[i];
    size_t at = index.size();
    index.resize(at + 20);
    // An override changes only the stored number. The whole name is still appended below, so a
    // wrong length puts a walk of the index out of step with the real records.
    uint32_t nameLength = static_cast<uint32_t>(entry.nameLength >= 0 ? entry.nameLength : entry.name.size());
    PutU32(index, at, static_cast<uint32_t>(entry.dataOffset >= 0 ? entry.dataOffset : offsets[i]));
    PutU32(index, at + 4, static_cast<uint32_t>(entry.dataSize >= 0 ? entry.dataSize : entry.data.size()));
    // The length sits above the low 8 bits: a one-byte name with low bits 0 stores 256.
    PutU32(index, at + 8, nameLength << 8 | entry.nameWordLowBits);
    PutU32(index, at + 12, entry.ignored12);
    PutU32(index, at + 16, entry.ignored16);
    index.insert(index.end(), entry.name.begin(), entry.name.end());
  }
  uint32_t indexOffset = static_cast<uint32_t>(32 + (layout.indexFirst ? 0 : data.size()));
  // The order of these appends must match the offsets computed above.
  if (layout.indexFirst) file.insert(file.end(), index.begin(), index.end());
  file.insert(file.end(), data.begin(), data.end());
  if (!layout.indexFirst) file.insert(file.end(), index.begin(), index.end());
  // Zero counts as an override here and below; only negative values select the real figure.
  PutU32(file, 16, static_cast<uint32_t>(layout.entryCount >= 0 ? layout.entryCount : layout.entries.size()));
  PutU32(file, 20, static_cast<uint32_t>(layout.indexOffset >= 0 ? layout.indexOffset : indexOffset));
  PutU32(file, 24, static_cast<uint32_t>(layout.indexSize >= 0 ? layout.indexSize : index.size()));
  PutU32(file, 28, layout.headerTail);
  return file;
}

Bytes SoundArchive(const std::vector<std::string>& names, size_t samplesEach) {
  ArchiveLayout layout;
  for (size_t i = 0; i < names.size(); ++i) {
    // The entry's position is its seed, so a test can rebuild entry i's samples with
    // PatternBytes(samplesEach, i), even when names repeat.
    layout.entries.push_back({names[i], SoundEntryData(PatternBytes(samplesEach, static_cast<uint32_t>(i)))});
  }
  return BuildArchive(layout);
}

}  // namespace testkit
