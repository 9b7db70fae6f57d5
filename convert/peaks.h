// The peaks of a sound's PCM samples for a waveform: the least and the greatest sample value of
// each of `columns` equal spans of its frames, over all its channels, scaled to -1..1. The page
// draws the entry that plays from them; they come from the same bytes its WAV file holds. The same
// pass measures the sound's loudness, as the RMS level of all its samples, for the page to play
// entries at one level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "convert/wave.h"

namespace convert {

// True when `format` is PCM that the peaks can read: 8 bits unsigned, or 16, 24 or 32 bits
// signed, at least one channel, and a block of exactly one sample of each channel.
bool HasReadablePcm(const WaveFormat& format);

class PeakBuilder {
 public:
  // For `sampleBytes` bytes of samples of `format` (HasReadablePcm), in `columns` (at least 1)
  // spans; a partial frame at the end counts for nothing.
  PeakBuilder(const WaveFormat& format, uint64_t sampleBytes, uint32_t columns);

  // The next `size` bytes of the samples, in order; any split, even inside a sample.
  void Add(const uint8_t* data, size_t size);

  // Per column its least then its greatest value; a column without a frame (more columns than
  // frames) holds 0, 0.
  const std::vector<float>& Peaks() const { return peaks_; }
  uint64_t Frames() const { return frames_; }

  // The RMS level of every sample read so far, over all channels, in dB below a full-scale value
  // (the peaks' scale, where 1 is full scale: a full-scale square wave is 0, a full-scale sine
  // about -3.01). None when no sample was read or every sample is silence (0).
  std::optional<double> Loudness() const;

 private:
  // `count` whole frames, one after the other (those past the last frame count for nothing).
  void AddFrames(const uint8_t* data, uint64_t count);
  // The first frame of `column`.
  uint64_t StartOf(uint32_t column) const;

  uint16_t channels_;
  uint16_t bytesPerSample_;
  uint32_t frameBytes_;
  uint64_t frames_;
  uint32_t columns_;
  uint64_t frame_ = 0;
  uint32_t column_ = 0;
  uint64_t nextColumnAt_ = 0;
  std::vector<uint8_t> partial_;
  std::vector<float> peaks_;
  std::vector<uint8_t> touched_;
  // The sum of the squares of the samples read, each in its own integer scale, and their count.
  double squares_ = 0;
  uint64_t samples_ = 0;
};

}  // namespace convert
