// Recognition and the index walk, on archives built in memory.
#include "convert/archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>

#include "tests/support/archive_builder.h"
#include "tests/support/memory_file.h"

namespace {

using convert::Rejection;
using testkit::ArchiveLayout;
using testkit::Bytes;
using testkit::EntryLayout;

// Builds small archives in memory from an editable layout, reads their tables back and compares
// them with what the layout put in. Unless a test overrides it, the builder writes a 32-byte
// header, then the data, then the index, without padding, and the expected offsets rest on that.
// The later tests bend the layout's fields and check that the walk keeps the entries it can reach
// and counts the rest as damaged. The file read here is gone when the table is used, so names must
// come from what the table itself holds.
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
  // The first entry's 10 bytes start right after the header, so the next begins at 32 + 10 = 42.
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
    // These bits share a word with the name's length, which must come out the same when they are
    // set.
    entry.nameWordLowBits = 0xFF;
    entry.ignored12 = 0xFFFFFFFF;
    entry.ignored16 = 0x12345678;
  }
  convert::ArchiveTable a = Read(testkit::BuildArchive(plain));
  convert::ArchiveTable b = Read(testkit::BuildArchive(noisy));
  ASSERT_EQ(b.rejection, Rejection::kNone);
  // The loop below indexes both tables by the size of the first, so unequal sizes must stop the
  // test here.
  ASSERT_EQ(a.entries.size(), b.entries.size());
  for (size_t i = 0; i < a.entries.size(); ++i) {
    EXPECT_EQ(a.Name(a.entries[i]), b.Name(b.entries[i]));
    EXPECT_EQ(a.entries[i].nameLength, b.entries[i].nameLength);
    EXPECT_EQ(a.entries[i].dataOffset, b.entries[i].dataOffset);
  }
}

TEST(ArchiveTable, NameEndsAtItsFirstZeroByteButTheWalkUsesTheFullLength) {
  ArchiveLayout layout;
  // The length 5 is passed because a plain literal would end at the zero byte and lose "cd".
  layout.entries = {{std::string("ab\0cd", 5), Bytes(4)}, {"next", Bytes(4)}};
  convert::ArchiveTable table = Read(testkit::BuildArchive(layout));
  ASSERT_EQ(table.rejection, Rejection::kNone);
  EXPECT_EQ(table.Name(table.entries[0]), "ab");
  EXPECT_EQ(table.entries[0].nameLength, 5u);
  // Found only if the walk steps over all 5 bytes of the name before it, not just the 2 that Name
  // returns.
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
  // "b" and "c" bring no bytes of their own, only an offset and a size: "a" fills 32 to 48, "b" is
  // that same range, and "c" is its second half, 40 to 48.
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

// The edit runs before the archive is built, so it changes the layout, not finished bytes.
// Unedited, the data fills 32 to 56, and the index, two records of 20 + 5 bytes, runs from 56 to
// the end of the file at 106.
Bytes WithLayout(const std::function<void(ArchiveLayout&)>& edit) {
  ArchiveLayout layout;
  layout.entries = {{"a.dat", Bytes(12, 1)}, {"b.dat", Bytes(12, 2)}};
  edit(layout);
  return testkit::BuildArchive(layout);
}

// The files that are not archives are in conversion_test.cpp, with what the window's run does.

// Inconsistent tables are archives: the walk keeps what the index inside the file holds, and
// marks the entries whose data lies outside the file.
struct DamageCase {
  const char* label;
  std::function<void(ArchiveLayout&)> edit;
  // Entries the walk reaches, which may be fewer than the header claims.
  size_t walked;
  std::vector<size_t> outside;  // entries whose data lies outside the file
  // True when a claimed entry is not reached or a reached one has data outside the file. An index
  // size that is too large does not count by itself.
  bool damaged;
};

// A case prints as its name, in test output and failure messages alike.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

class ArchiveDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(ArchiveDamage, WalksWhatTheFileHolds) {
  Bytes bytes = WithLayout(GetParam().edit);
  convert::ArchiveTable table = Read(bytes);
  ASSERT_EQ(table.rejection, Rejection::kNone);
  EXPECT_EQ(table.fileSize, bytes.size());
  // An index size of 1000 must not be taken at its word: only the part of the index inside the
  // file is held.
  EXPECT_LE(table.indexBlock.size(), bytes.size());
  ASSERT_EQ(table.entries.size(), GetParam().walked);
  std::vector<size_t> outside;
  for (size_t n = 0; n < table.entries.size(); ++n) {
    if (table.DataOutsideFile(table.entries[n])) outside.push_back(n);
  }
  EXPECT_EQ(outside, GetParam().outside);
  EXPECT_EQ(table.dataOutside, outside.size());
  EXPECT_EQ(table.Damaged(), GetParam().damaged);
  // Entries never reached plus those reached with data outside: a header claiming 3 with 2 walked
  // gives 1, and DataPastEnd gives 2 - 2 + 1 = 1.
  EXPECT_EQ(table.DamagedEntries(), table.header.entryCount - table.entries.size() + outside.size());
}

// IndexCutShort leaves 44 bytes: the first record takes 25, and the 19 left are one short of the
// fixed part of a second. The rows that wrap around need sums wider than 32 bits: 0xFFFFFFF0 +
// 0x20 would otherwise come to 0x10, which looks like a place inside the file. Labels become test
// names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveDamage,
    testing::Values(
        // Only the part of the block inside the file is read; it holds every entry.
        DamageCase{"IndexSizePastEnd", [](ArchiveLayout& s) { s.indexSize = 1000; }, 2, {}, false},
        DamageCase{"IndexOffsetWrapsAround", [](ArchiveLayout& s) { s.indexOffset = 0xFFFFFFF0; s.indexSize = 0x20; },
                   0, {}, true},
        DamageCase{"EmptyIndexPastEnd", [](ArchiveLayout& s) { s.entryCount = 0; s.indexOffset = 1 << 20; }, 0, {},
                   false},
        DamageCase{"EntryCountBeyondIndex", [](ArchiveLayout& s) { s.entryCount = 3; }, 2, {}, true},
        DamageCase{"EntryCountHuge", [](ArchiveLayout& s) { s.entryCount = 0xFFFFFFFF; }, 2, {}, true},
        DamageCase{"NameRunsPastIndex", [](ArchiveLayout& s) { s.entries[1].nameLength = 200; }, 1, {}, true},
        DamageCase{"IndexCutShort", [](ArchiveLayout& s) { s.indexSize = 20 + 5 + 19; }, 1, {}, true},
        DamageCase{"DataPastEnd", [](ArchiveLayout& s) { s.entries[1].dataSize = 100000; }, 2, {1}, true},
        DamageCase{"DataRangeWrapsAround",
                   [](ArchiveLayout& s) { s.entries[0].dataOffset = 0xFFFFFFF0; s.entries[0].dataSize = 0x20; }, 2, {0},
                   true},
        // Size 0 reads nothing, wherever it points.
        DamageCase{"ZeroSizePastEnd",
                   [](ArchiveLayout& s) { s.entries[0].dataOffset = 0xFFFFFFF0; s.entries[0].dataSize = 0; }, 2, {},
                   false}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.label); });

// A file too large for its index to be held: the failure is the allocation's, whatever the
// container would throw.
class HugeFile final : public platform::InputFile {
 public:
  // 1 TiB, so the claimed index, one byte short of 4 GiB, lies inside the file and is not cut down
  // to the file's end.
  uint64_t Size() const override { return uint64_t{1} << 40; }
  bool ReadAt(uint64_t offset, void* buffer, size_t size, std::string*) const override {
    Bytes header = WithLayout([](ArchiveLayout& s) { s.indexOffset = 32; s.indexSize = 0xFFFFFFFF; });
    // Only the first bytes can be read, so a reader that got as far as the index itself would meet
    // a failed read, not a failed allocation.
    if (offset != 0 || size > header.size()) return false;
    std::memcpy(buffer, header.data(), size);
    return true;
  }
};

TEST(ArchiveTable, IndexThatCannotBeHeldIsAnAllocationFailure) {
  if (sizeof(size_t) > 4) GTEST_SKIP() << "a 4 GiB index can be held here";
  // A std::length_error, which a vector throws when asked for more than its max_size, is not a
  // std::bad_alloc and would fail this.
  EXPECT_THROW(convert::ReadArchiveTable(HugeFile()), std::bad_alloc);
}

}  // namespace
