// Recognition and the index walk, on archives built in memory.
#include "convert/archive.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/archive_builder.h"
#include "tests/support/memory_file.h"

namespace {

using convert::Rejection;
using testkit::ArchiveLayout;
using testkit::Bytes;
using testkit::EntryLayout;

convert::ArchiveTable Read(const Bytes& bytes) { return convert::ReadArchiveTable(testkit::MemoryFile(bytes)); }

TEST(ArchiveTable, WalksEntriesInFileOrder) {
  ArchiveLayout layout;
  layout.entries = {{"se01.dat", Bytes(10, 1)}, {"", Bytes(3, 2)}, {"bgm", Bytes(0)}};
  convert::ArchiveTable table = Read(testkit::BuildArchive(layout));
  ASSERT_EQ(table.rejection, Rejection::kNone);
  ASSERT_EQ(table.entries.size(), 3u);
  EXPECT_EQ(table.Name(table.entries[0]), "se01.dat");
  EXPECT_EQ(table.entries[0].dataOffset, 32u);
  EXPECT_EQ(table.entries[0].dataSize, 10u);
  // A name of length 0 is followed directly by the next entry.
  EXPECT_EQ(table.Name(table.entries[1]), "");
  EXPECT_EQ(table.entries[1].dataOffset, 42u);
  EXPECT_EQ(table.Name(table.entries[2]), "bgm");
  EXPECT_EQ(table.entries[2].dataSize, 0u);
}

TEST(ArchiveTable, IgnoredFieldsChangeNothing) {
  ArchiveLayout plain;
  plain.entries = {{"a.dat", Bytes(8, 1)}, {"b.dat", Bytes(8, 2)}};
  ArchiveLayout noisy = plain;
  noisy.headerTail = 0xDEADBEEF;
  for (auto& entry : noisy.entries) {
    entry.nameWordLowBits = 0xFF;
    entry.ignored12 = 0xFFFFFFFF;
    entry.ignored16 = 0x12345678;
  }
  convert::ArchiveTable a = Read(testkit::BuildArchive(plain));
  convert::ArchiveTable b = Read(testkit::BuildArchive(noisy));
  ASSERT_EQ(b.rejection, Rejection::kNone);
  ASSERT_EQ(a.entries.size(), b.entries.size());
  for (size_t i = 0; i < a.entries.size(); ++i) {
    EXPECT_EQ(a.Name(a.entries[i]), b.Name(b.entries[i]));
    EXPECT_EQ(a.entries[i].nameLength, b.entries[i].nameLength);
    EXPECT_EQ(a.entries[i].dataOffset, b.entries[i].dataOffset);
  }
}

TEST(ArchiveTable, NameEndsAtItsFirstZeroByteButTheWalkUsesTheFullLength) {
  ArchiveLayout layout;
  layout.entries = {{std::string("ab\0cd", 5), Bytes(4)}, {"next", Bytes(4)}};
  convert::ArchiveTable table = Read(testkit::BuildArchive(layout));
  ASSERT_EQ(table.rejection, Rejection::kNone);
  EXPECT_EQ(table.Name(table.entries[0]), "ab");
  EXPECT_EQ(table.entries[0].nameLength, 5u);
  EXPECT_EQ(table.Name(table.entries[1]), "next");
}

TEST(ArchiveTable, LongNamesAreKeptWhole) {
  std::string name(40, 'n');
  ArchiveLayout layout;
  layout.entries = {{name, Bytes(4)}};
  convert::ArchiveTable table = Read(testkit::BuildArchive(layout));
  ASSERT_EQ(table.rejection, Rejection::kNone);
  EXPECT_EQ(table.Name(table.entries[0]), name);
}

TEST(ArchiveTable, EntriesMayShareOrOverlapData) {
  ArchiveLayout layout;
  layout.entries = {{"a", Bytes(16, 7)}, {"b", {}, 32, 16}, {"c", {}, 40, 8}};
  convert::ArchiveTable table = Read(testkit::BuildArchive(layout));
  ASSERT_EQ(table.rejection, Rejection::kNone);
  EXPECT_EQ(table.entries[1].dataOffset, table.entries[0].dataOffset);
  EXPECT_EQ(table.entries[2].dataOffset, 40u);
}

TEST(ArchiveTable, EmptyArchiveIsAnArchive) {
  convert::ArchiveTable table = Read(testkit::BuildArchive({}));
  EXPECT_EQ(table.rejection, Rejection::kNone);
  EXPECT_TRUE(table.entries.empty());
}

struct RejectionCase {
  const char* label;
  std::function<Bytes()> build;
  Rejection expected;
  uint32_t badEntry;
};

Bytes WithSpec(const std::function<void(ArchiveLayout&)>& edit) {
  ArchiveLayout layout;
  layout.entries = {{"a.dat", Bytes(12, 1)}, {"b.dat", Bytes(12, 2)}};
  edit(layout);
  return testkit::BuildArchive(layout);
}

class ArchiveRejection : public testing::TestWithParam<RejectionCase> {};

TEST_P(ArchiveRejection, IsRejectedWithItsReason) {
  convert::ArchiveTable table = Read(GetParam().build());
  EXPECT_EQ(table.rejection, GetParam().expected) << convert::DescribeRejection(table);
  if (GetParam().expected == Rejection::kEntryOutsideFile || GetParam().expected == Rejection::kIndexTooShort) {
    EXPECT_EQ(table.badEntry, GetParam().badEntry);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveRejection,
    testing::Values(
        RejectionCase{"Empty", [] { return Bytes(); }, Rejection::kTooShort, 0},
        RejectionCase{"OneByteShortOfTheHeader",
                      [] {
                        Bytes b = testkit::BuildArchive({});
                        b.resize(31);
                        return b;
                      },
                      Rejection::kTooShort, 0},
        RejectionCase{"BadSignature", [] { return WithSpec([](ArchiveLayout& s) { s.badSignature = true; }); },
                      Rejection::kBadSignature, 0},
        RejectionCase{"LastSignatureByte",
                      [] {
                        Bytes b = testkit::BuildArchive({});
                        b[15] = 1;
                        return b;
                      },
                      Rejection::kBadSignature, 0},
        RejectionCase{"IndexPastEnd", [] { return WithSpec([](ArchiveLayout& s) { s.indexSize = 1000; }); },
                      Rejection::kIndexOutsideFile, 0},
        RejectionCase{"IndexOffsetWrapsAround",
                      [] { return WithSpec([](ArchiveLayout& s) { s.indexOffset = 0xFFFFFFF0; s.indexSize = 0x20; }); },
                      Rejection::kIndexOutsideFile, 0},
        RejectionCase{"EntryCountBeyondIndex",
                      [] { return WithSpec([](ArchiveLayout& s) { s.entryCount = 3; }); },
                      Rejection::kIndexTooShort, 2},
        RejectionCase{"EntryCountHuge",
                      [] { return WithSpec([](ArchiveLayout& s) { s.entryCount = 0xFFFFFFFF; }); },
                      Rejection::kIndexTooShort, 2},
        RejectionCase{"NameRunsPastIndex",
                      [] { return WithSpec([](ArchiveLayout& s) { s.entries[1].nameLength = 200; }); },
                      Rejection::kIndexTooShort, 1},
        RejectionCase{"IndexCutShort",
                      [] { return WithSpec([](ArchiveLayout& s) { s.indexSize = 20 + 5 + 19; }); },
                      Rejection::kIndexTooShort, 1},
        RejectionCase{"DataPastEnd",
                      [] { return WithSpec([](ArchiveLayout& s) { s.entries[1].dataSize = 100000; }); },
                      Rejection::kEntryOutsideFile, 1},
        RejectionCase{"DataRangeWrapsAround",
                      [] { return WithSpec([](ArchiveLayout& s) { s.entries[0].dataOffset = 0xFFFFFFF0; s.entries[0].dataSize = 0x20; }); },
                      Rejection::kEntryOutsideFile, 0}),
    [](const testing::TestParamInfo<RejectionCase>& info) { return std::string(info.param.label); });

}  // namespace
