// The WAV header built from a sound entry, against the header a WAV reader expects.
#include "convert/wave.h"

#include <gtest/gtest.h>

#include "tests/support/archive_builder.h"

namespace {

using testkit::Bytes;

Bytes HeaderFor(const Bytes& entry) {
  convert::WaveFormat format;
  EXPECT_TRUE(convert::ReadWaveFormat(entry.data(), entry.size(), &format));
  auto header = convert::BuildWaveFileHeader(format, static_cast<uint32_t>(entry.size()));
  return Bytes(header.begin(), header.end());
}

struct FormatCase {
  const char* label;
  testkit::SoundFormat format;
  size_t samples;
};

class WaveHeaders : public testing::TestWithParam<FormatCase> {};

TEST_P(WaveHeaders, MatchTheEntry) {
  Bytes samples = testkit::PatternBytes(GetParam().samples, 3);
  Bytes expected = testkit::ExpectedWave(samples, GetParam().format);
  expected.resize(convert::kWaveFileHeaderSize);
  EXPECT_EQ(HeaderFor(testkit::SoundEntryData(samples, GetParam().format)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaveHeaders,
    testing::Values(FormatCase{"Mono16", {1, 22050, 16, 1}, 100},
                    FormatCase{"Stereo8", {2, 11025, 8, 1}, 7},
                    // The format tag in the output is 1 whatever bytes 36-37 of the entry hold.
                    FormatCase{"OtherFormatTag", {2, 44100, 16, 0x5555}, 64},
                    FormatCase{"NoSamples", {1, 8000, 8, 1}, 0}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.label); });

TEST(WaveHeader, EntryOfExactly56BytesGivesEmptyDataChunk) {
  Bytes header = HeaderFor(testkit::SoundEntryData({}));
  EXPECT_EQ(header[4], 36);  // RIFF size
  EXPECT_EQ(header[40], 0);  // data size
  EXPECT_EQ(header[41] | header[42] | header[43], 0);
}

TEST(SoundEntry, NeedsTheTagAtOffsetFour) {
  Bytes entry = testkit::SoundEntryData({});
  EXPECT_TRUE(convert::IsSoundEntry(entry.data(), entry.size()));
  EXPECT_TRUE(convert::IsSoundEntry(entry.data(), 8));
  EXPECT_FALSE(convert::IsSoundEntry(entry.data(), 7));
  entry[7] = ' ';
  EXPECT_FALSE(convert::IsSoundEntry(entry.data(), entry.size()));
  convert::WaveFormat format;
  EXPECT_FALSE(convert::ReadWaveFormat(entry.data(), 55, &format));
}

}  // namespace
