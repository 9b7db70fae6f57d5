#include "convert/wave.h"

#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "convert/byte_reader.h"
#include "convert/digest.h"
#include "platform/files.h"

namespace convert {
namespace {

void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

bool IsSoundEntry(const uint8_t* data, size_t size) {
  return size >= 8 && std::memcmp(data + 4, "WAV\0", 4) == 0;
}

bool ReadWaveFormat(const uint8_t* data, size_t size, WaveFormat* format) {
  // This one size check covers the reads below, which take bytes 38 to 51, so their results are
  // not looked at.
  if (size < kWaveEntryHeaderSize) return false;
  ByteReader reader(data, size);
  reader.Skip(38);
  reader.ReadU16LE(&format->channels);
  reader.ReadU32LE(&format->samplesPerSecond);
  reader.ReadU32LE(&format->averageBytesPerSecond);
  reader.ReadU16LE(&format->blockAlignment);
  reader.ReadU16LE(&format->bitsPerSample);
  return true;
}

std::array<uint8_t, kWaveFileHeaderSize> BuildWaveFileHeader(const WaveFormat& format, uint32_t dataSize) {
  std::array<uint8_t, kWaveFileHeaderSize> header{};
  uint8_t* h = header.data();
  std::memcpy(h + 0, "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes: 44 + (dataSize - 56) - 8 = dataSize - 20. An entry
  // of 1056 bytes gives 1036 here and 1000 at 40.
  PutU32(h + 4, dataSize - 20);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutU32(h + 16, 16);
  PutU16(h + 20, 1);  // PCM, whatever the entry holds at 36
  PutU16(h + 22, format.channels);
  PutU32(h + 24, format.samplesPerSecond);
  PutU32(h + 28, format.averageBytesPerSecond);
  PutU16(h + 32, format.blockAlignment);
  PutU16(h + 34, format.bitsPerSample);
  std::memcpy(h + 36, "data", 4);
  PutU32(h + 40, dataSize - static_cast<uint32_t>(kWaveEntryHeaderSize));
  return header;
}

WaveFileParts WaveFileOf(const uint8_t* entryHeader, uint32_t dataOffset, uint32_t dataSize) {
  WaveFormat format;
  ReadWaveFormat(entryHeader, kWaveEntryHeaderSize, &format);
  return {BuildWaveFileHeader(format, dataSize), uint64_t{dataOffset} + kWaveEntryHeaderSize,
          dataSize - static_cast<uint32_t>(kWaveEntryHeaderSize)};
}

platform::Failure WriteWave(const uint8_t* entryHeader, const platform::InputFile& file, uint32_t dataOffset,
                            uint32_t dataSize, const std::string& path, std::string* reason, uint64_t* digest,
                            bool digestBeside) {
  WaveFileParts wave = WaveFileOf(entryHeader, dataOffset, dataSize);
  if (digest && digestBeside && platform::kHelperThreads && wave.samplesSize >= kDigestBesideMinimum) {
    // A helper digests the file from its own reads while the writer copies it (by the kernel where
    // it can): the digest costs about as much as the copy, and they overlap. Where no thread can
    // be started, the file is digested as the writer reads it, below.
    uint64_t sum = 0;
    std::string digestReason;
    platform::Failure digested = platform::Failure::kNone;
    std::thread helper;
    try {
      helper = std::thread([&] { digested = DigestWave(file, wave, &sum, &digestReason); });
    } catch (const std::system_error&) {
    }
    if (helper.joinable()) {
      platform::Failure written = platform::WriteFileAtomically(path, wave.header.data(), wave.header.size(), file,
                                                                wave.samplesOffset, wave.samplesSize, reason);
      helper.join();
      if (written != platform::Failure::kNone) return written;
      // The writer read the same bytes in full; a read of the digest's that fails all the same
      // fails the entry, though its file was written.
      if (digested != platform::Failure::kNone) {
        if (reason) *reason = digestReason;
        return digested;
      }
      *digest = sum;
      return written;
    }
  }
  if (digest) {
    // The samples are digested as the writer reads them, piece by piece (no kernel copy then).
    WaveDigest sum;
    sum.Add(wave.header.data(), wave.header.size());
    DigestingInput body(file, sum);
    platform::Failure written = platform::WriteFileAtomically(path, wave.header.data(), wave.header.size(), body,
                                                              wave.samplesOffset, wave.samplesSize, reason);
    if (written == platform::Failure::kNone) *digest = sum.Value();
    return written;
  }
  return platform::WriteFileAtomically(path, wave.header.data(), wave.header.size(), file, wave.samplesOffset,
                                       wave.samplesSize, reason);
}

}  // namespace convert
