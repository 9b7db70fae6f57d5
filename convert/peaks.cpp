// The peaks of a sound's PCM samples, built as the samples are read, a piece at a time.
#include "convert/peaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace convert {

bool HasReadablePcm(const WaveFormat& format) {
  const uint16_t bits = format.bitsPerSample;
  if (format.channels == 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
  // AddFrames steps from sample to sample without gaps, so a block with padding is refused: 2
  // channels of 24 bits must take 6 bytes, not 8.
  return format.blockAlignment == static_cast<uint32_t>(format.channels) * (bits / 8);
}

// The initializers build on one another (frames_ on frameBytes_, peaks_ and touched_ on columns_),
// so the members' order in the class matters. A block size of 0 gives 0 frames instead of a
// division by zero.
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

std::optional<double> PeakBuilder::Loudness() const {
  // Silence has no level in decibels: the logarithm of 0 would be minus infinity.
  if (samples_ == 0 || squares_ <= 0) return std::nullopt;
  static const double kScale[] = {0, 128.0, 32768.0, 8388608.0, 2147483648.0};
  // The squares were summed in the samples' integer scale, so the root is divided by full scale
  // here. A 16-bit sound whose samples are all 16384 or -16384 gives 0.5, about -6.02 dB.
  const double rms = std::sqrt(squares_ / static_cast<double>(samples_)) / kScale[bytesPerSample_];
  return 20 * std::log10(rms);
}

// Rounds column * frames_ / columns_ up. With 10 frames in 4 columns the starts are 0, 3, 5 and 8,
// and StartOf(4) is 10, the end. With 2 frames in 4 columns, columns 1 and 3 start where the next
// one does and stay empty.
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
    // The piece was too short to complete the frame; the next call goes on filling it.
    if (partial_.size() < frameBytes_) return;
    AddFrames(partial_.data(), 1);
    partial_.clear();
  }
  const uint64_t whole = size / frameBytes_;
  AddFrames(data, whole);
  data += whole * frameBytes_;
  // Keeps the bytes after the last whole frame, always fewer than a frame. With 4-byte frames and
  // two pieces of 6 bytes, the first leaves 2 here, and the second completes that frame and adds
  // one more.
  partial_.assign(data, data + (size - whole * frameBytes_));
}

namespace {

// The least and the greatest of `count` samples of one width, in its own integer scale, and the
// sum of their squares added to `squares`.
template <int kBytes>
void Extremes(const uint8_t* at, uint64_t count, int32_t* low, int32_t* high, double* squares) {
  int32_t least = *low;
  int32_t most = *high;
  double sum = 0;
  for (uint64_t n = 0; n < count; ++n, at += kBytes) {
    int32_t value;
    if constexpr (kBytes == 1) {
      // 8-bit samples are unsigned with silence at 128, so 0 becomes -128 and 255 becomes 127.
      value = static_cast<int32_t>(at[0]) - 128;
    } else if constexpr (kBytes == 2) {
      // The low byte comes first; the cast to a signed type turns 0x8000 into -32768.
      value = static_cast<int16_t>(static_cast<uint16_t>(at[0] | at[1] << 8));
    } else if constexpr (kBytes == 3) {
      // Sign-extended from the top byte.
      value = static_cast<int32_t>(static_cast<uint32_t>(at[0]) << 8 | static_cast<uint32_t>(at[1]) << 16 |
                                   static_cast<uint32_t>(at[2]) << 24) >> 8;
    } else {
      value = static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                                   static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
    }
    least = std::min(least, value);
    most = std::max(most, value);
    // Multiplied as doubles, since the square of a 24-bit or 32-bit sample can overflow int32_t.
    sum += static_cast<double>(value) * value;
  }
  *low = least;
  *high = most;
  *squares += sum;
}

}  // namespace

void PeakBuilder::AddFrames(const uint8_t* data, uint64_t count) {
  // Besides ignoring surplus frames, this keeps column_ in range: the last column ends at frames_,
  // which frame_ cannot reach inside the loop.
  count = std::min(count, frames_ - frame_);
  // The frames of one column at a time: their samples lie one after the other, whatever the channel.
  static const float kScale[] = {0, 128.0f, 32768.0f, 8388608.0f, 2147483648.0f};
  while (count > 0) {
    // A loop, not a single step, because with more columns than frames several empty columns may
    // have to be passed over.
    while (frame_ >= nextColumnAt_) {
      ++column_;
      nextColumnAt_ = StartOf(column_ + 1);
    }
    const uint64_t run = std::min(count, nextColumnAt_ - frame_);
    const uint64_t samples = run * channels_;
    int32_t low = INT32_MAX;
    int32_t high = INT32_MIN;
    switch (bytesPerSample_) {
      case 1: Extremes<1>(data, samples, &low, &high, &squares_); break;
      case 2: Extremes<2>(data, samples, &low, &high, &squares_); break;
      case 3: Extremes<3>(data, samples, &low, &high, &squares_); break;
      default: Extremes<4>(data, samples, &low, &high, &squares_); break;
    }
    samples_ += samples;
    const float scale = kScale[bytesPerSample_];
    float* peak = &peaks_[2 * static_cast<size_t>(column_)];
    // Divided as double, because a float cannot hold every 32-bit sample exactly.
    const float least = static_cast<float>(static_cast<double>(low) / scale);
    const float most = static_cast<float>(static_cast<double>(high) / scale);
    // A column's first run replaces the initial zeros. Merging with them would give a column whose
    // samples all lie between 0.2 and 0.5 a least value of 0. Later runs, from further calls, are
    // merged.
    if (!touched_[column_]) {
      peak[0] = least;
      peak[1] = most;
      touched_[column_] = 1;
    } else {
      peak[0] = std::min(peak[0], least);
      peak[1] = std::max(peak[1], most);
    }
    frame_ += run;
    data += run * frameBytes_;
    count -= run;
  }
}

}  // namespace convert
