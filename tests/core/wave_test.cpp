// The WAV header built from a sound entry, against the header a WAV reader expects.
#include "convert/wave.h"

#include <gtest/gtest.h>

#include "tests/support/archive_builder.h"

namespace {

using testkit::Bytes;

// Passes the size of the whole entry, not of its samples: the header builder itself takes off the
// 56 bytes that come before them. An entry of 60 bytes thus gets a data size of 4. An entry that
// does not parse fails the calling test here.
Bytes HeaderFor(const Bytes& entry) {
  convert::WaveFormat format;
  EXPECT_TRUE(convert::ReadWaveFormat(entry.data(), entry.size(), &format));
  auto header = convert::BuildWaveFileHeader(format, static_cast<uint32_t>(entry.size()));
  return Bytes(header.begin(), header.end());
}

TEST(WaveHeader, TakesTheEntrysFieldsAsAWavReaderExpectsThem) {
  // A 60-byte stereo 16-bit 44.1 kHz entry whose bytes 36-37 hold a format tag other than PCM.
  Bytes entry(60, 0xEE);
  const uint8_t fields[] = {0x55, 0x55, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00};
  for (size_t i = 0; i < sizeof fields; ++i) entry[36 + i] = fields[i];
  // Only the first two field bytes change on the way into the header: 0x55 0x55 comes out as 0x01
  // 0x00, and the other fourteen are copied as they are. The sizes follow from the entry: 60 - 56
  // = 4 sample bytes, and 36 + 4 = 0x28 for RIFF.
  const Bytes expected = {'R', 'I', 'F', 'F', 0x28, 0x00, 0x00, 0x00, 'W', 'A', 'V', 'E',
                          'f', 'm', 't', ' ', 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,
                          0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00,
                          'd', 'a', 't', 'a', 0x04, 0x00, 0x00, 0x00};
  EXPECT_EQ(HeaderFor(entry), expected);
}

TEST(WaveHeader, EntryOfExactly56BytesGivesEmptyDataChunk) {
  Bytes header = HeaderFor(testkit::SoundEntryData({}));
  // The RIFF size leaves out its own first 8 bytes, so a header of 44 bytes with no samples gives
  // 36.
  EXPECT_EQ(header[4], 36);  // RIFF size
  EXPECT_EQ(header[40], 0);  // data size
  EXPECT_EQ(header[41] | header[42] | header[43], 0);
}

TEST(SoundEntry, NeedsTheTagAtOffsetFour) {
  Bytes entry = testkit::SoundEntryData({});
  EXPECT_TRUE(convert::IsSoundEntry(entry.data(), entry.size()));
  // Eight bytes are the least that hold a four-byte tag at offset 4; one byte fewer must be
  // refused.
  EXPECT_TRUE(convert::IsSoundEntry(entry.data(), 8));
  EXPECT_FALSE(convert::IsSoundEntry(entry.data(), 7));
  entry[7] = ' ';
  EXPECT_FALSE(convert::IsSoundEntry(entry.data(), entry.size()));
  convert::WaveFormat format;
  EXPECT_FALSE(convert::ReadWaveFormat(entry.data(), 55, &format));
}

}  // namespace
