// A sound entry (56-byte entry header, then PCM samples) and the RIFF/WAVE file made from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace convert {

inline constexpr size_t kWaveEntryHeaderSize = 56;
inline constexpr size_t kWaveFileHeaderSize = 44;

// The fields of the entry header that the WAV file takes over.
struct WaveFormat {
  uint16_t channels = 0;
  uint32_t samplesPerSecond = 0;
  uint32_t averageBytesPerSecond = 0;
  uint16_t blockAlignment = 0;
  uint16_t bitsPerSample = 0;
};

// True when entry data of `size` bytes carries the "WAV\0" tag at offset 4.
bool IsSoundEntry(const uint8_t* data, size_t size);
// Reads the format from the first 56 bytes of a sound entry; false when fewer are given.
bool ReadWaveFormat(const uint8_t* data, size_t size, WaveFormat* format);
// The 44-byte WAV header for a sound entry of `dataSize` (at least 56) bytes.
std::array<uint8_t, kWaveFileHeaderSize> BuildWaveFileHeader(const WaveFormat& format, uint32_t dataSize);

// The WAV file of a sound entry of `dataSize` (at least 56) bytes at `dataOffset`, whose first 56
// bytes are `entryHeader`: the 44-byte header, then `samplesSize` bytes of the archive from
// `samplesOffset`.
struct WaveFileParts {
  std::array<uint8_t, kWaveFileHeaderSize> header{};
  uint64_t samplesOffset = 0;
  uint32_t samplesSize = 0;
};
WaveFileParts WaveFileOf(const uint8_t* entryHeader, uint32_t dataOffset, uint32_t dataSize);

// Samples from which WriteWave digests a file beside its write, in a thread of its own.
inline constexpr uint32_t kDigestBesideMinimum = 1024 * 1024;

// Writes the sound entry of `dataSize` bytes (at least 56) at `dataOffset` of `file`, whose first
// 56 bytes are `entryHeader`, as the WAV file at `path`; its samples go from the file to the WAV
// file in pieces. kNone, kReadFailed, kCreateFailed or kWriteFailed, with the system's reason on
// failure. With `digest`, the file's digest (DigestOf) as well: from the pieces written, or from
// reads of a helper thread beside the write, with `digestBeside`, for samples of at least
// kDigestBesideMinimum bytes.
platform::Failure WriteWave(const uint8_t* entryHeader, const platform::InputFile& file, uint32_t dataOffset,
                            uint32_t dataSize, const std::string& path, std::string* reason,
                            uint64_t* digest = nullptr, bool digestBeside = false);

}  // namespace convert
