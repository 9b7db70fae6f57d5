// The peaks of PCM samples for the page's waveform: each sample width read and scaled, channels
// taken together, columns split evenly, the same peaks whatever pieces the samples come in, and
// the formats that give none; and the loudness measured in the same pass, on signals whose RMS
// level is known.
#include "convert/peaks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace convert {
namespace {

// Derives the block and byte rate from the other fields, so six channels of 24 bits give blocks of
// 18 bytes. The division drops any remainder: one channel of 12 bits gives 1.
WaveFormat Pcm(uint16_t channels, uint16_t bits) {
  WaveFormat format;
  format.channels = channels;
  format.samplesPerSecond = 8000;
  format.bitsPerSample = bits;
  format.blockAlignment = static_cast<uint16_t>(channels * bits / 8);
  format.averageBytesPerSecond = 8000u * format.blockAlignment;
  return format;
}

// Feeds the bytes to one builder in pieces of the given size, the last one cut to what is left.
// The piece must not be 0, or the loop would never advance; with no bytes Add is not called at
// all.
std::vector<float> PeaksOf(const WaveFormat& format, const std::vector<uint8_t>& bytes, uint32_t columns,
                           size_t piece) {
  PeakBuilder builder(format, bytes.size(), columns);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    builder.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  return builder.Peaks();
}

struct WidthCase {
  // Becomes part of the test's name, so GoogleTest needs it unique and made of letters, digits and
  // underscores.
  std::string name;
  uint16_t bits;
  std::vector<uint8_t> bytes;  // two frames of one channel: the least, then the greatest value
  float low, high;
};

class PeakWidths : public ::testing::TestWithParam<WidthCase> {};

TEST_P(PeakWidths, ReadsAndScalesEachWidth) {
  const WidthCase& c = GetParam();
  std::vector<float> peaks = PeaksOf(Pcm(1, c.bits), c.bytes, 1, c.bytes.size());
  // One column gives two values, its least and then its greatest. The assertion stops the test
  // before the indexing below could run past a shorter result.
  ASSERT_EQ(peaks.size(), 2u);
  EXPECT_FLOAT_EQ(peaks[0], c.low);
  EXPECT_FLOAT_EQ(peaks[1], c.high);
}

// Samples are little-endian and divided by half their range: in 24 bits 00 00 40 is 0x400000, and
// 4194304 / 8388608 = 0.5. Eight-bit samples are unsigned around 128, so 0xC0 is (192 - 128) / 128
// = 0.5. The greatest value stays just under 1, as 0xFF shows with 127 / 128.
INSTANTIATE_TEST_SUITE_P(
    Widths, PeakWidths,
    ::testing::Values(WidthCase{"unsigned8", 8, {0x00, 0xFF}, -1.0f, 127 / 128.0f},
                      WidthCase{"unsigned8_mid", 8, {0x80, 0xC0}, 0.0f, 0.5f},
                      WidthCase{"signed16", 16, {0x00, 0x80, 0xFF, 0x7F}, -1.0f, 32767 / 32768.0f},
                      WidthCase{"signed16_small", 16, {0xFF, 0xFF, 0x00, 0x40}, -1 / 32768.0f, 0.5f},
                      WidthCase{"signed24", 24, {0x00, 0x00, 0x80, 0x00, 0x00, 0x40}, -1.0f, 0.5f},
                      WidthCase{"signed32", 32, {0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x20}, -0.5f, 0.25f}),
    [](const ::testing::TestParamInfo<WidthCase>& info) { return info.param.name; });

TEST(Peaks, TakesChannelsTogetherAndSplitsFramesEvenlyIntoColumns) {
  // Six stereo 16-bit frames into three columns of two frames each; the right channel holds
  // the extremes of the second column.
  const std::vector<int16_t> samples = {100, -100, 200, 50, 0, 16384, -16384, 0, 8, 9, -7, -3};
  std::vector<uint8_t> bytes;
  // Low byte first, as the builder reads them: -100 is 0xFF9C and becomes 9C FF.
  for (int16_t s : samples) {
    bytes.push_back(static_cast<uint8_t>(s));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  std::vector<float> peaks = PeaksOf(Pcm(2, 16), bytes, 3, bytes.size());
  // The first column holds 100, -100, 200 and 50, so -100 and 200. In the second the least comes
  // from the left channel and the greatest from the right, which a reader of one channel alone
  // would miss.
  const std::vector<float> want = {-100 / 32768.0f, 200 / 32768.0f, -0.5f, 0.5f, -7 / 32768.0f, 9 / 32768.0f};
  ASSERT_EQ(peaks.size(), want.size());
  for (size_t n = 0; n < want.size(); ++n) EXPECT_FLOAT_EQ(peaks[n], want[n]) << "value " << n;
}

TEST(Peaks, GiveTheSamePeaksWhateverPiecesTheSamplesComeIn) {
  // 1,001 stereo 24-bit frames (with a partial frame at the end) into 7 uneven columns.
  std::vector<uint8_t> bytes(1001 * 6 + 4);
  // The n / 5 term keeps the bytes from repeating every 256, so a misplaced piece is more likely
  // to change a peak.
  for (size_t n = 0; n < bytes.size(); ++n) bytes[n] = static_cast<uint8_t>(n * 37 + n / 5);
  const std::vector<float> whole = PeaksOf(Pcm(2, 24), bytes, 7, bytes.size());
  // A frame is 6 bytes. Pieces of 1, 2 and 5 cut through samples and frames, 6 fits exactly, and 7
  // and 4096 move the cut from piece to piece, so the builder has to carry an unfinished frame
  // from one Add to the next.
  for (size_t piece : {1, 2, 5, 6, 7, 4096}) {
    EXPECT_EQ(PeaksOf(Pcm(2, 24), bytes, 7, piece), whole) << "pieces of " << piece << " bytes";
  }
  PeakBuilder builder(Pcm(2, 24), bytes.size(), 7);
  // 6,010 bytes / 6 is 1,001 with 4 left over, and the leftover is not counted as a frame.
  EXPECT_EQ(builder.Frames(), 1001u);
}

TEST(Peaks, EveryFrameLandsInTheColumnOfItsTimeAndEveryColumnGetsOne) {
  // 10 mono 8-bit frames, frame f of value f, into 4 columns: frames 0-2, 3-4, 5-7, 8-9.
  std::vector<uint8_t> bytes;
  for (int f = 0; f < 10; ++f) bytes.push_back(static_cast<uint8_t>(128 + f));
  std::vector<float> peaks = PeaksOf(Pcm(1, 8), bytes, 4, 3);
  // Frame f goes to column f * 4 / 10 rounded down: frame 2 gives 0.8 and stays in column 0, frame
  // 3 gives 1.2 and opens column 1. The values rise with f, so each pair also names the first and
  // last frame of its column.
  const std::vector<float> want = {0, 2, 3, 4, 5, 7, 8, 9};
  ASSERT_EQ(peaks.size(), want.size());
  for (size_t n = 0; n < want.size(); ++n) EXPECT_FLOAT_EQ(peaks[n], want[n] / 128.0f) << "value " << n;
}

TEST(Peaks, ColumnsWithoutAFrameHoldZero) {
  const std::vector<uint8_t> bytes = {0x00, 0xFF};  // two 8-bit frames into five columns: 0 and 2
  std::vector<float> peaks = PeaksOf(Pcm(1, 8), bytes, 5, 1);
  // Frame 1 goes to column 1 * 5 / 2 = 2, which leaves columns 1, 3 and 4 without a frame.
  const std::vector<float> want = {-1, -1, 0, 0, 127 / 128.0f, 127 / 128.0f, 0, 0, 0, 0};
  ASSERT_EQ(peaks.size(), want.size());
  for (size_t n = 0; n < want.size(); ++n) EXPECT_FLOAT_EQ(peaks[n], want[n]) << "value " << n;
  // A total of zero bytes still gives a full set of columns, two values for each of the three.
  EXPECT_EQ(PeaksOf(Pcm(1, 16), {}, 3, 1), std::vector<float>(6, 0.0f)) << "no samples at all";
}

// The little-endian bytes of 16-bit samples.
std::vector<uint8_t> Bytes16(const std::vector<int>& samples) {
  std::vector<uint8_t> bytes;
  for (int s : samples) {
    bytes.push_back(static_cast<uint8_t>(s & 0xFF));
    bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  return bytes;
}

// `periods` whole periods of a sine of amplitude `amplitude` (of full scale), 16-bit, 80 samples a period.
std::vector<uint8_t> Sine16(double amplitude, int periods) {
  std::vector<int> samples;
  const double pi = std::acos(-1.0);
  for (int n = 0; n < 80 * periods; ++n) {
    samples.push_back(static_cast<int>(std::lround(amplitude * 32767 * std::sin(2 * pi * n / 80))));
  }
  return Bytes16(samples);
}

struct LoudnessCase {
  std::string name;
  uint16_t channels, bits;
  std::vector<uint8_t> bytes;
  std::optional<double> decibels;  // none: silence or no samples
  double within;
};

class PeakLoudness : public ::testing::TestWithParam<LoudnessCase> {};

// The loudness is the RMS level of every sample, in decibels of full scale.
TEST_P(PeakLoudness, IsTheRmsLevelOfEverySampleInDbfs) {
  const LoudnessCase& c = GetParam();
  for (size_t piece : {c.bytes.size() ? c.bytes.size() : 1, size_t{1}, size_t{3}, size_t{7}}) {
    PeakBuilder builder(Pcm(c.channels, c.bits), c.bytes.size(), 5);
    for (size_t at = 0; at < c.bytes.size(); at += piece) {
      builder.Add(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
    }
    const std::optional<double> got = builder.Loudness();
    ASSERT_EQ(got.has_value(), c.decibels.has_value()) << "pieces of " << piece;
    if (got) {
      EXPECT_NEAR(*got, *c.decibels, c.within) << "pieces of " << piece;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, PeakLoudness,
    ::testing::Values(
        // A square wave of +-half scale: every sample is 0.5 of full scale, -6.02 dB.
        LoudnessCase{"half_square16", 1, 16, Bytes16({16384, -16384, 16384, -16384}), 20 * std::log10(0.5), 1e-9},
        // 8 bits, unsigned: 0xC0 is +64 of 128, 0x40 is -64.
        LoudnessCase{"half_square8", 1, 8, {0xC0, 0x40, 0xC0, 0x40}, 20 * std::log10(0.5), 1e-9},
        // A sine's RMS is its amplitude over the square root of 2: -3.01 dB at full scale, 20 dB
        // less at a tenth of it.
        LoudnessCase{"full_sine16", 1, 16, Sine16(1.0, 10), 20 * std::log10(32767 / 32768.0 / std::sqrt(2.0)), 0.001},
        LoudnessCase{"tenth_sine16", 1, 16, Sine16(0.1, 10), 20 * std::log10(0.1 * 32767 / 32768.0 / std::sqrt(2.0)), 0.01},
        // Channels count together: a left channel at half scale and a silent right one.
        LoudnessCase{"one_channel_of_two", 2, 16, Bytes16({16384, 0, -16384, 0}), 20 * std::log10(0.5 / std::sqrt(2.0)), 1e-9},
        // 24 and 32 bits in their own scales: a quarter of full scale.
        LoudnessCase{"quarter24", 1, 24, {0x00, 0x00, 0x20, 0x00, 0x00, 0xE0}, 20 * std::log10(0.25), 1e-9},
        LoudnessCase{"quarter32", 1, 32, {0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0xE0}, 20 * std::log10(0.25), 1e-9},
        LoudnessCase{"silence", 1, 16, Bytes16({0, 0, 0, 0}), std::nullopt, 0},
        LoudnessCase{"no_samples", 1, 16, {}, std::nullopt, 0}),
    [](const ::testing::TestParamInfo<LoudnessCase>& info) { return info.param.name; });

struct FormatCase {
  std::string name;
  uint16_t channels, bits, block;
  bool readable;
};

class PeakFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PeakFormats, ReadOnlyPlainPcm) {
  const FormatCase& c = GetParam();
  WaveFormat format = Pcm(c.channels, c.bits);
  // Replaces the block that Pcm worked out, so a case can hold one that disagrees with its
  // channels and bits.
  format.blockAlignment = c.block;
  EXPECT_EQ(HasReadablePcm(format), c.readable);
}

// In no_channels and bits0 the block of 0 does equal channels * bits / 8, so comparing the block
// is not enough to refuse them; the channel count and the width must be checked themselves.
INSTANTIATE_TEST_SUITE_P(Formats, PeakFormats,
                         ::testing::Values(FormatCase{"mono8", 1, 8, 1, true}, FormatCase{"stereo16", 2, 16, 4, true},
                                           FormatCase{"six24", 6, 24, 18, true}, FormatCase{"mono32", 1, 32, 4, true},
                                           FormatCase{"no_channels", 0, 16, 0, false},
                                           FormatCase{"bits12", 1, 12, 2, false}, FormatCase{"bits0", 1, 0, 0, false},
                                           FormatCase{"block_too_wide", 2, 16, 8, false},
                                           FormatCase{"block_zero", 1, 16, 0, false}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

}  // namespace
}  // namespace convert
