// The page's module, built natively: mw_peaks reads a sound's samples from the archive, in
// pieces, and answers the peaks the core builds from them; it says which entries it cannot read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/peaks.h"
#include "module/module.h"
#include "tests/support/archive_builder.h"
#include "tests/support/module_answers.h"
#include "tests/support/scratch.h"

namespace {

using testkit::HandleOf;

struct PeaksAnswer {
  std::string json;
  std::vector<float> peaks;
};

// Copies both parts of the answer, the JSON text and the floats, before mw_free releases it, so
// the result stays valid afterwards. A null answer gives an empty text and no peaks.
PeaksAnswer PeaksOf(int handle, uint32_t index, uint32_t columns) {
  char* answer = mw_peaks(handle, index, columns);
  PeaksAnswer got;
  if (!answer) return got;
  got.json = answer;
  got.peaks.resize(mw_answer_size(answer) / sizeof(float));
  // The data pointer of an empty vector may be null, which memcpy must not be given even for zero
  // bytes.
  if (!got.peaks.empty()) std::memcpy(got.peaks.data(), mw_answer_bytes(answer), got.peaks.size() * sizeof(float));
  mw_free(answer);
  return got;
}

TEST(ModulePeaks, AreTheCorePeaksOfTheEntrysSamplesAndOnlyOfReadablePcm) {
  testkit::ScratchFolder scratch;
  // A stereo 16-bit sound of more than two read pieces (1 MiB each), a non-sound, a sound of
  // 12 bits a sample, and an 8-bit one.
  const testkit::Bytes stereo = testkit::PatternBytes((5u << 19) + 6, 3);
  testkit::SoundFormat stereoFormat;
  stereoFormat.channels = 2;
  stereoFormat.rate = 44100;
  testkit::SoundFormat twelve;
  twelve.bits = 12;
  testkit::SoundFormat eight;
  eight.bits = 8;
  testkit::ArchiveLayout layout;
  layout.entries = {{"long.snd", testkit::SoundEntryData(stereo, stereoFormat)},
                    {"readme.txt", {'t', 'e', 'x', 't'}},
                    {"odd.snd", testkit::SoundEntryData(testkit::PatternBytes(40, 4), twelve)},
                    {"short.snd", testkit::SoundEntryData({0x00, 0x80, 0xFF}, eight)}};
  const std::string path = scratch.path() + "/peaks.kva";
  testkit::WriteBytes(path, testkit::BuildArchive(layout));
  char* opened = mw_open(path.c_str());
  ASSERT_NE(opened, nullptr);
  const int handle = HandleOf(opened);
  mw_free(opened);
  ASSERT_GT(handle, 0);

  convert::WaveFormat format;
  format.channels = 2;
  format.samplesPerSecond = 44100;
  format.bitsPerSample = 16;
  format.blockAlignment = 4;
  format.averageBytesPerSecond = 44100 * 4;
  convert::PeakBuilder builder(format, stereo.size(), 1000);
  builder.Add(stereo.data(), stereo.size());
  PeaksAnswer got = PeaksOf(handle, 0, 1000);
  EXPECT_NE(got.json.find("\"readable\":true"), std::string::npos) << got.json;
  EXPECT_NE(got.json.find("\"columns\":1000"), std::string::npos) << got.json;
  EXPECT_NE(got.json.find("\"failed\":null"), std::string::npos) << got.json;
  EXPECT_EQ(got.peaks, builder.Peaks());
  // The loudness measured in the same read, as the core measures it over the whole entry.
  const size_t loudness = got.json.find("\"loudness\":");
  ASSERT_NE(loudness, std::string::npos) << got.json;
  ASSERT_TRUE(builder.Loudness().has_value());
  EXPECT_DOUBLE_EQ(std::strtod(got.json.c_str() + loudness + 11, nullptr), *builder.Loudness()) << got.json;

  PeaksAnswer last = PeaksOf(handle, 3, 3);
  EXPECT_EQ(last.peaks, (std::vector<float>{-1.0f, -1.0f, 0.0f, 0.0f, 127 / 128.0f, 127 / 128.0f})) << last.json;
  for (uint32_t unreadable : {1u, 2u}) {
    PeaksAnswer none = PeaksOf(handle, unreadable, 100);
    EXPECT_NE(none.json.find("\"readable\":false"), std::string::npos) << "entry " << unreadable << ": " << none.json;
    EXPECT_TRUE(none.peaks.empty()) << "entry " << unreadable;
    EXPECT_NE(none.json.find("\"loudness\":null"), std::string::npos) << "entry " << unreadable << ": " << none.json;
  }
  EXPECT_EQ(mw_peaks(handle, 4, 100), nullptr) << "an index past the entries";
  EXPECT_EQ(mw_peaks(handle, 0, 0), nullptr) << "no columns";
  EXPECT_EQ(mw_peaks(handle + 1, 0, 100), nullptr) << "an unknown handle";
  mw_close(handle);
}

}  // namespace
