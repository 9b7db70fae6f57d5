// The peaks of a sound's PCM samples, built as the samples are read, a piece at a time.
#include "convert/peaks.h"

#include <algorithm>

namespace convert {

bool HasReadablePcm(const WaveFormat& format) {
  const uint16_t bits = format.bitsPerSample;
  if (format.channels == 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
  return format.blockAlignment == static_cast<uint32_t>(format.channels) * (bits / 8);
}

PeakBuilder::PeakBuilder(const WaveFormat& format, uint64_t sampleBytes, uint32_t columns)
    : channels_(format.channels),
      bytesPerSample_(static_cast<uint16_t>(format.bitsPerSample / 8)),
      frameBytes_(format.blockAlignment),
      frames_(frameBytes_ ? sampleBytes / frameBytes_ : 0),
      columns_(std::max<uint32_t>(columns, 1)),
      peaks_(2 * static_cast<size_t>(columns_), 0.0f),
      touched_(columns_, 0) {
  partial_.reserve(frameBytes_);
  nextColumnAt_ = StartOf(1);
}

uint64_t PeakBuilder::StartOf(uint32_t column) const {
  return (uint64_t{column} * frames_ + columns_ - 1) / columns_;
}

void PeakBuilder::Add(const uint8_t* data, size_t size) {
  if (frameBytes_ == 0) return;
  // A frame split between two pieces is put together first.
  if (!partial_.empty()) {
    size_t take = std::min<size_t>(size, frameBytes_ - partial_.size());
    partial_.insert(partial_.end(), data, data + take);
    data += take;
    size -= take;
    if (partial_.size() < frameBytes_) return;
    AddFrame(partial_.data());
    partial_.clear();
  }
  for (; size >= frameBytes_; data += frameBytes_, size -= frameBytes_) AddFrame(data);
  partial_.assign(data, data + size);
}

void PeakBuilder::AddFrame(const uint8_t* frame) {
  if (frame_ >= frames_) return;
  // Frame f falls in column f * columns / frames; the next column starts at the first frame past it.
  while (frame_ >= nextColumnAt_) {
    ++column_;
    nextColumnAt_ = StartOf(column_ + 1);
  }
  const uint32_t column = column_;
  ++frame_;
  float low = 1.0f;
  float high = -1.0f;
  for (uint16_t channel = 0; channel < channels_; ++channel) {
    const uint8_t* at = frame + static_cast<size_t>(channel) * bytesPerSample_;
    float value;
    switch (bytesPerSample_) {
      case 1: value = (static_cast<int>(at[0]) - 128) / 128.0f; break;
      case 2: value = static_cast<int16_t>(at[0] | at[1] << 8) / 32768.0f; break;
      case 3: {
        // The sample in the top three bytes: the same scale as 32 bits.
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(at[0]) << 8 | static_cast<uint32_t>(at[1]) << 16 |
                                         static_cast<uint32_t>(at[2]) << 24);
        value = static_cast<float>(static_cast<double>(v) / 2147483648.0);
        break;
      }
      default: {
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                                         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
        value = static_cast<float>(static_cast<double>(v) / 2147483648.0);
        break;
      }
    }
    low = std::min(low, value);
    high = std::max(high, value);
  }
  float* peak = &peaks_[2 * static_cast<size_t>(column)];
  if (!touched_[column]) {
    peak[0] = low;
    peak[1] = high;
    touched_[column] = 1;
  } else {
    peak[0] = std::min(peak[0], low);
    peak[1] = std::max(peak[1], high);
  }
}

}  // namespace convert
