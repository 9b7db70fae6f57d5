// The description of one entry, as kva2wav --list and the page show it, and the display rule for
// control characters in names.
#include "convert/entry_info.h"
#include "convert/file_names.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/hostile/counting_file.h"
#include "tests/support/archive_builder.h"
#include "tests/support/memory_file.h"

namespace {

using testkit::Bytes;

// One row: an entry stored alone in an archive, and what its description must say. The channels,
// rate and bits are compared only for sounds, so the zeros in the other rows are mere fillers.
struct DescribeCase {
  const char* label;
  // Name and data, then optionally an offset and size for the index to claim in place of the real
  // ones, as the two rows past the end do.
  testkit::EntryLayout entry;
  bool failRead;  // the read of the entry's header fails
  convert::EntryKind kind;
  uint16_t channels;
  uint32_t rate;
  uint16_t bits;
  // Empty when no length can be given: the entry is not a sound, or its rate is 0.
  std::optional<double> seconds;
  std::optional<std::string> fileName;
};

// Takes its own copy, so the caller's bytes stay whole. Cutting to 20 leaves the start of a sound
// entry but not its full 56-byte header.
Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Four bytes a frame, so 176400 bytes a second: 11025 sample bytes last 1/16 second.
const testkit::SoundFormat kStereo{2, 44100, 16};
// A rate of 0 would make the length a division by zero; the row using it expects no length, yet
// still a sound with a file name.
const testkit::SoundFormat kNoRate{1, 0, 8};

// Rows that give no format get 22050 Hz, 16 bits, one channel: 44100 sample bytes last one second.
// An offset of 1 << 20 lies far beyond these small archives, which damages an entry with data but
// not one of size 0, as that has nothing to read.
const DescribeCase kDescribeCases[] = {
    {"sound", {"se01.dat", testkit::SoundEntryData(Bytes(44100))}, false, convert::EntryKind::kSound, 1, 22050, 16,
     44100.0 / (22050 * 2), "se01.wav"},
    {"stereo_sound_of_1_16_second", {"b", testkit::SoundEntryData(Bytes(11025), kStereo)}, false,
     convert::EntryKind::kSound, 2, 44100, 16, 11025.0 / (44100 * 4), "b.wav"},
    {"sound_with_no_samples", {"c.x.y", testkit::SoundEntryData(Bytes())}, false, convert::EntryKind::kSound, 1,
     22050, 16, 0.0, "c.x.wav"},
    {"sound_whose_rate_is_0", {"d", testkit::SoundEntryData(Bytes(10), kNoRate)}, false, convert::EntryKind::kSound,
     1, 0, 8, std::nullopt, "d.wav"},
    {"name_is_not_a_file_name", {"e\\f", testkit::SoundEntryData(Bytes(4))}, false,
     convert::EntryKind::kSound, 1, 22050, 16, 4.0 / (22050 * 2), std::nullopt},
    {"other", {"info", Bytes{'1', '2', '3', '4', '5', '6', '7', '8'}}, false, convert::EntryKind::kOther, 0, 0, 0,
     std::nullopt, std::nullopt},
    {"empty", {"empty", Bytes()}, false, convert::EntryKind::kOther, 0, 0, 0, std::nullopt, std::nullopt},
    {"tagged_but_shorter_than_header", {"short", Cut(testkit::SoundEntryData(Bytes()), 20)}, false,
     convert::EntryKind::kShort, 0, 0, 0, std::nullopt, std::nullopt},
    {"data_past_the_end", {"past", testkit::SoundEntryData(Bytes(4)), 1 << 20, 60}, false,
     convert::EntryKind::kDamaged, 0, 0, 0, std::nullopt, std::nullopt},
    {"empty_past_the_end", {"nothing", Bytes(), 1 << 20, 0}, false, convert::EntryKind::kOther, 0, 0, 0,
     std::nullopt, std::nullopt},
    {"unreadable", {"g", testkit::SoundEntryData(Bytes(4))}, true, convert::EntryKind::kUnreadable, 0, 0, 0,
     std::nullopt, std::nullopt},
};

// A case prints as its name, in test output and failure messages alike.
void PrintTo(const DescribeCase& c, std::ostream* os) { *os << c.label; }

class DescribeEntry : public testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeEntry, KindFormatLengthAndName) {
  const DescribeCase& c = GetParam();
  testkit::ArchiveLayout layout;
  layout.entries = {c.entry};
  testkit::MemoryFile memory(testkit::BuildArchive(layout));
  hostile::CountingFile file(memory);
  convert::ArchiveTable table = convert::ReadArchiveTable(file);
  ASSERT_EQ(table.entries.size(), 1u);
  // Reading the table goes through the same counting file, so its reads are set aside before the
  // entry is described.
  unsigned readsBefore = file.reads;
  file.largestRead = 0;
  // Set only now, because a failure while the table was being read would leave no entry to
  // describe.
  if (c.failRead) file.beforeRead = [](unsigned) { return false; };
  const convert::EntryFileNames names(table);
  // No digest is asked for, so the samples need not be read and the limit of one read can hold.
  convert::EntryInfo info = convert::DescribeEntry(file, names, 0);
  EXPECT_EQ(info.kind, c.kind);
  EXPECT_EQ(info.fileName, c.fileName);
  // Within a few units in the last place: the 32-bit Windows build divides with x87's precision.
  ASSERT_EQ(info.Duration().has_value(), c.seconds.has_value());
  if (c.seconds) {
    EXPECT_DOUBLE_EQ(*info.Duration(), *c.seconds);
  }
  // A reason comes only with a failed read; short and damaged entries are told by their kind
  // alone.
  EXPECT_EQ(info.reason.empty(), !c.failRead);
  if (c.kind == convert::EntryKind::kSound) {
    EXPECT_EQ(info.format.channels, c.channels);
    EXPECT_EQ(info.format.samplesPerSecond, c.rate);
    EXPECT_EQ(info.format.bitsPerSample, c.bits);
  }
  // At most the entry's first 56 bytes are read, in one read, and nothing outside the file.
  EXPECT_LE(file.reads - readsBefore, 1u);
  EXPECT_LE(file.largestRead.load(), convert::kWaveEntryHeaderSize);
  // Never reset, so this covers the reading of the table as well.
  EXPECT_FALSE(file.outsideFile);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DescribeEntry, testing::ValuesIn(kDescribeCases),
                         [](const testing::TestParamInfo<DescribeCase>& info) { return std::string(info.param.label); });

TEST(EntryKindName, AreTheListingsWords) {
  EXPECT_STREQ(convert::EntryKindName(convert::EntryKind::kSound), "sound");
  EXPECT_STREQ(convert::EntryKindName(convert::EntryKind::kOther), "other");
  EXPECT_STREQ(convert::EntryKindName(convert::EntryKind::kShort), "short");
  EXPECT_STREQ(convert::EntryKindName(convert::EntryKind::kUnreadable), "unreadable");
  EXPECT_STREQ(convert::EntryKindName(convert::EntryKind::kDamaged), "damaged");
}

// Bytes below 0x20 and 0x7F become \x and two uppercase digits, while UTF-8 bytes pass unchanged.
// A backslash is not escaped, so the shown text cannot be turned back into the name with
// certainty.
TEST(Printable, ShowsControlCharactersAsHexAndKeepsTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain.wav", "plain.wav"},
      {"a\tb\x1b[2J\nc", "a\\x09b\\x1B[2J\\x0Ac"},
      {std::string("\x01\x1f\x7f", 3), "\\x01\\x1F\\x7F"},
      {"\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 ~", "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 ~"},
      {"back\\slash", "back\\slash"},
      {"", ""},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(convert::Printable(text), shown) << text;
}

}  // namespace
