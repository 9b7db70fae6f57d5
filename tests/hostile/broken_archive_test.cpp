// Systematically broken archives: every prefix of valid ones, fixed-seed random mutations and
// size fields at their edges. Each goes through recognition, the window's run and the parallel
// extraction; each must convert, convert what is intact and report the damage, or be rejected
// cleanly; read nothing outside the file, allocate nothing the file does not back, and write
// nothing but whole files into its output folder.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "convert/archive.h"
#include "convert/conversion.h"
#include "convert/extract.h"
#include "tests/hostile/allocation_tracker.h"
#include "tests/hostile/hostile_support.h"
#include "tests/hostile/counting_file.h"
#include "tests/support/memory_file.h"
#include "tests/support/archive_builder.h"

namespace {

using convert::Rejection;
using hostile::Bytes;
using testkit::ArchiveLayout;

// What a case expects of the walk; nullopt: any outcome, judged by the model alone.
struct Walk {
  size_t walked;
  size_t outside;  // walked entries whose data lies outside the file
};
using Expectation = std::optional<Walk>;

std::string ReadError(const std::string& archive) { return "ファイル読み込みエラー！\n" + archive; }

convert::ArchiveTable Recognise(const Bytes& bytes, const std::string& label) {
  testkit::MemoryFile memory(bytes);
  hostile::CountingFile file(memory);
  hostile::ResetLargestAllocation();
  convert::ArchiveTable table = convert::ReadArchiveTable(file);
  size_t largest = hostile::LargestAllocation();
  EXPECT_FALSE(file.outsideFile.load()) << label;
  EXPECT_LE(file.reads.load(), 2u) << label;
  EXPECT_LE(table.indexBlock.size(), bytes.size()) << label;
  EXPECT_LE(table.entries.capacity(), table.indexBlock.size() / convert::kIndexEntryFixedSize) << label;
  // No allocation is larger than the file, beyond a little fixed bookkeeping.
  if (hostile::AllocationsTracked()) {
    EXPECT_LE(largest, bytes.size() + 4096) << label;
  }
  if (table.rejection == Rejection::kNone) {
    EXPECT_EQ(table.entries.size(), hostile::ModelWalkable(bytes.data(), bytes.size())) << label;
  }
  return table;
}

bool WalkedNothing(const convert::ArchiveTable& table) {
  return table.rejection == Rejection::kNone && table.header.entryCount > 0 && table.entries.empty();
}

// The window's run: the archive at in/a.kva, the program folder app/.
void CheckWindowRun(const Bytes& bytes, const convert::ArchiveTable& table, const std::string& label) {
  testkit::ScratchFolder scratch;
  std::string in = hostile::Join(scratch.path(), "in");
  hostile::fs::create_directories(hostile::Native(in));
  hostile::fs::create_directories(hostile::Native(hostile::Join(scratch.path(), "app")));
  std::string archive = hostile::Join(in, "a.kva");
  testkit::WriteBytes(archive, bytes);
  testkit::WriteBytes(hostile::Join(scratch.path(), "sentinel.wav"), {1, 2, 3});
  auto before = hostile::Snapshot(scratch.path());

  convert::ConversionFields fields;
  fields.appDir = hostile::Join(scratch.path(), "app") + platform::kPathSeparator;
  fields.arcName = archive;
  testkit::RecordingFrontEnd frontEnd;
  hostile::ResetLargestAllocation();
  convert::ConversionResult result = convert::ConvertArchive(fields, frontEnd);
  size_t largest = hostile::LargestAllocation();
  if (hostile::AllocationsTracked()) {
    EXPECT_LE(largest, bytes.size() + 4096) << label;
  }

  EXPECT_EQ(hostile::Snapshot(scratch.path(), "app/a"), before) << label << ": changed outside the output";
  std::string outDir = hostile::Join(fields.appDir, "a");
  if (table.rejection != Rejection::kNone || WalkedNothing(table)) {
    EXPECT_EQ(result, convert::kNotConverted) << label;
    EXPECT_EQ(frontEnd.messages, WalkedNothing(table) ? std::vector<std::string>{ReadError(archive)}
                                                      : std::vector<std::string>{})
        << label;
    EXPECT_EQ(frontEnd.maxCalls, 0) << label;
    EXPECT_TRUE(testkit::ListFolder(fields.appDir).empty()) << label << ": a rejected archive wrote";
    return;
  }
  EXPECT_EQ(testkit::ListFolder(fields.appDir), std::vector<std::string>{"a"}) << label;
  EXPECT_TRUE(hostile::Temporaries(outDir).empty()) << label;
  bool cut = table.entries.size() < table.header.entryCount;
  EXPECT_EQ(frontEnd.max, static_cast<int32_t>(cut ? table.entries.size() : table.header.entryCount)) << label;
  EXPECT_GE(frontEnd.max, 0) << label;
  bool damaged = cut;
  for (const convert::IndexEntry& entry : table.entries) {
    damaged = damaged || (entry.dataSize > 0 && uint64_t{entry.dataOffset} + entry.dataSize > bytes.size());
  }
  if (result != convert::kEnded) {
    EXPECT_EQ(result, damaged ? convert::kNotConverted : convert::kConverted) << label;
    EXPECT_EQ(frontEnd.messages, damaged ? std::vector<std::string>{ReadError(archive)} : std::vector<std::string>{})
        << label;
    EXPECT_EQ(frontEnd.endCode, -1) << label;
    EXPECT_EQ(frontEnd.position, frontEnd.max) << label;
    EXPECT_EQ(hostile::ReadFolder(outDir), hostile::ModelFolder(bytes.data(), bytes.size(), table, table.entries.size()))
        << label;
    return;
  }
  // A name the system refuses ends the run with its message; what was written before is whole.
  ASSERT_EQ(result, convert::kEnded) << label;
  EXPECT_EQ(frontEnd.endCode, 1) << label;
  ASSERT_EQ(frontEnd.messages.size(), 1u) << label;
  EXPECT_EQ(frontEnd.messages[0].rfind("ファイルオープンエラー！\n", 0), 0u) << label;
  EXPECT_EQ(hostile::ReadFolder(outDir), hostile::ModelFolder(bytes.data(), bytes.size(), table, fields.entryNo)) << label;
#ifndef _WIN32
  ADD_FAILURE() << label << ": a Linux file name was refused: " << frontEnd.messages[0];
#endif
}

void CheckExtraction(const Bytes& bytes, const convert::ArchiveTable& table, const std::string& label) {
  if (table.rejection != Rejection::kNone || WalkedNothing(table)) return;
  testkit::ScratchFolder scratch;
  std::string outDir = hostile::Join(scratch.path(), "out");
  hostile::fs::create_directories(hostile::Native(outDir));
  testkit::MemoryFile memory(bytes);
  hostile::CountingFile file(memory);
  std::atomic<bool> stop{false};
  convert::ExtractProgress progress;
  convert::ExtractSummary summary = convert::ExtractEntries(file, table, outDir, 3, stop, &progress);
  EXPECT_FALSE(file.outsideFile.load()) << label;
  EXPECT_EQ(testkit::ListFolder(scratch.path()), std::vector<std::string>{"out"}) << label;
  EXPECT_TRUE(hostile::Temporaries(outDir).empty()) << label;
  hostile::Folder model = hostile::ModelFolder(bytes.data(), bytes.size(), table, table.entries.size());
  if (!summary.failed) {
    EXPECT_EQ(progress.entriesDone.load(), table.entries.size()) << label;
    // Damaged entries are never read, so their declared sizes count in neither figure.
    uint64_t inside = 0;
    for (const convert::IndexEntry& entry : table.entries) inside += table.DataOutsideFile(entry) ? 0 : entry.dataSize;
    EXPECT_EQ(progress.bytesDone.load(), progress.bytesTotal.load()) << label;
    EXPECT_LE(progress.bytesDone.load(), inside) << label;
    EXPECT_EQ(hostile::ReadFolder(outDir), model) << label;
    EXPECT_EQ(summary.filesWritten, model.size()) << label;
    return;
  }
  EXPECT_NE(summary.failure.kind, platform::Failure::kReadFailed) << label;
  for (const auto& [name, contents] : hostile::ReadFolder(outDir)) {
    auto expected = model.find(name);
    EXPECT_TRUE(expected != model.end() && expected->second == contents) << label << ": partial " << name;
  }
#ifndef _WIN32
  ADD_FAILURE() << label << ": a Linux file name was refused: " << summary.failure.path;
#endif
}

convert::ArchiveTable CheckArchive(const Bytes& bytes, const std::string& label, Expectation expected) {
  convert::ArchiveTable table = Recognise(bytes, label);
  if (expected) {
    EXPECT_EQ(table.rejection, Rejection::kNone) << label << ": " << convert::DescribeRejection(table);
    EXPECT_EQ(table.entries.size(), expected->walked) << label;
    EXPECT_EQ(table.dataOutside, expected->outside) << label;
  }
  CheckWindowRun(bytes, table, label);
  CheckExtraction(bytes, table, label);
  return table;
}

// The archives the systematic cases start from.
Bytes DataFirst() {
  return testkit::SoundArchive({"se01.dat", "bgm", "voice.snd", "\x83\x5C\x89\xB9"}, 90);
}

// The same entries with the index right after the header, so that a cut falls into entry data.
Bytes IndexFirst(const Bytes& dataFirst) {
  testkit::MemoryFile memory(dataFirst);
  convert::ArchiveTable table = convert::ReadArchiveTable(memory);
  uint32_t indexSize = table.header.indexSize;
  // Sized first and copied: GCC 12 warns falsely on insert() into a fresh vector.
  size_t dataSize = table.header.indexOffset - 32;
  Bytes out(32 + indexSize + dataSize);
  std::memcpy(out.data(), dataFirst.data(), 32);
  std::memcpy(out.data() + 32, table.indexBlock.data(), indexSize);
  std::memcpy(out.data() + 32 + indexSize, dataFirst.data() + 32, dataSize);
  testkit::PutU32(out, 20, 32);
  size_t at = 32;
  for (const convert::IndexEntry& entry : table.entries) {
    testkit::PutU32(out, at, entry.dataOffset + indexSize);
    at += 20 + entry.nameLength;
  }
  return out;
}

// Every length in steps of at most 64 bytes, and every length within 24 bytes of the header's
// end, of the index's start and end, and of each entry's data boundaries.
std::vector<size_t> CutLengths(const Bytes& archive) {
  testkit::MemoryFile memory(archive);
  convert::ArchiveTable table = convert::ReadArchiveTable(memory);
  std::vector<size_t> marks = {0, 16, 32, table.header.indexOffset,
                               size_t{table.header.indexOffset} + table.header.indexSize};
  for (const auto& entry : table.entries) {
    marks.push_back(entry.dataOffset);
    marks.push_back(entry.dataOffset + 56);
    marks.push_back(size_t{entry.dataOffset} + entry.dataSize);
  }
  std::vector<bool> chosen(archive.size(), false);
  for (size_t length = 0; length < archive.size(); length += 64) chosen[length] = true;
  for (size_t mark : marks) {
    for (size_t length = mark > 24 ? mark - 24 : 0; length <= mark + 24 && length < archive.size(); ++length) {
      chosen[length] = true;
    }
  }
  std::vector<size_t> lengths;
  for (size_t length = 0; length < archive.size(); ++length) {
    if (chosen[length]) lengths.push_back(length);
  }
  return lengths;
}

struct Layout {
  const char* name;
  Bytes (*build)();
};

void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

class EveryPrefix : public testing::TestWithParam<Layout> {};

TEST_P(EveryPrefix, IsRejectedOrDamaged) {
  Bytes archive = GetParam().build();
  convert::ArchiveTable whole = Recognise(archive, "whole");
  ASSERT_EQ(whole.rejection, Rejection::kNone);
  ASSERT_FALSE(whole.Damaged());
  std::vector<size_t> lengths = CutLengths(archive);
  ASSERT_GT(lengths.size(), archive.size() / 64);
  for (size_t length : lengths) {
    Bytes cut(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(length));
    convert::ArchiveTable table = CheckArchive(cut, "prefix " + std::to_string(length), std::nullopt);
    // Every entry has data and the file ends in the last one's data or name, so every cut shows.
    if (length < convert::kArchiveHeaderSize) {
      EXPECT_EQ(table.rejection, Rejection::kTooShort) << "prefix " << length;
    } else {
      EXPECT_TRUE(table.rejection == Rejection::kNone && table.Damaged()) << "prefix " << length << " was taken as whole";
    }
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, EveryPrefix,
                         testing::Values(Layout{"DataFirst", DataFirst},
                                         Layout{"IndexFirst", [] { return IndexFirst(DataFirst()); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A portable generator, so that the cases are the same on every platform.
class Lcg {
 public:
  explicit Lcg(uint64_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33);
  }
  uint32_t Below(uint32_t bound) { return Next() % bound; }

 private:
  uint64_t state_;
};

TEST(RandomMutations, NeverCrashAndConvertReportOrRejectCleanly) {
  const Bytes layouts[] = {DataFirst(), IndexFirst(DataFirst())};
  const uint8_t kEdges[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x38, 0x5C, 0x2F, 0x3A, 0x2E};
  Lcg random(20240611);
  int converted = 0, damaged = 0, rejected = 0;
  for (int n = 0; n < 1200; ++n) {
    Bytes bytes = layouts[n % 2];
    testkit::MemoryFile memory(bytes);
    uint32_t tableEnd = convert::ReadArchiveTable(memory).header.indexOffset;
    // Fewer than 1% of the bytes; half the changes fall in the header and index.
    uint32_t changes = 1 + random.Below(static_cast<uint32_t>(bytes.size() / 100 - 1));
    for (uint32_t c = 0; c < changes; ++c) {
      uint32_t at = random.Below(2) ? random.Below(static_cast<uint32_t>(bytes.size()))
                                    : (random.Below(2) ? random.Below(32) : tableEnd + random.Below(120)) %
                                          static_cast<uint32_t>(bytes.size());
      bytes[at] = random.Below(3) ? static_cast<uint8_t>(random.Next()) : kEdges[random.Below(sizeof kEdges)];
    }
    convert::ArchiveTable table = CheckArchive(bytes, "mutation " + std::to_string(n), std::nullopt);
    (table.rejection != Rejection::kNone ? rejected : table.Damaged() ? damaged : converted) += 1;
    if (HasFailure()) break;
  }
  RecordProperty("converted", converted);
  RecordProperty("damaged", damaged);
  RecordProperty("rejected", rejected);
  // Every outcome must occur, or the mutations test only some paths.
  EXPECT_GT(converted, 100);
  EXPECT_GT(damaged, 100);
  EXPECT_GT(rejected, 100);
}

// The two-entry archive the field cases edit: "a.dat" (8 samples) at 32, "b" (16) at 96, the
// index (46 bytes) at 168; 214 bytes in all.
Bytes TwoEntries() {
  ArchiveLayout layout;
  layout.entries = {{"a.dat", testkit::SoundEntryData(testkit::PatternBytes(8, 1))},
                  {"b", testkit::SoundEntryData(testkit::PatternBytes(16, 2))}};
  return testkit::BuildArchive(layout);
}

enum Field { kEntryCount = 16, kIndexOffset = 20, kIndexSize = 24, kDataOffset0 = 168, kDataSize0 = 172,
             kNameWord0 = 176, kDataOffset1 = 193, kDataSize1 = 197 };

struct FieldCase {
  const char* name;
  std::vector<std::pair<Field, uint32_t>> set;
  Expectation expected;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class SizeFields : public testing::TestWithParam<FieldCase> {};

// Each edited field: what the file holds is converted, with no read past it.
TEST_P(SizeFields, ConvertAsFarAsTheFileHolds) {
  Bytes bytes = TwoEntries();
  ASSERT_EQ(bytes.size(), 214u);
  for (const auto& [field, value] : GetParam().set) testkit::PutU32(bytes, field, value);
  CheckArchive(bytes, GetParam().name, GetParam().expected);
}

// Entries walked, and of them those whose data lies outside the file.
constexpr Expectation kWhole = Walk{2, 0};
constexpr Expectation Walked(size_t walked, size_t outside = 0) { return Walk{walked, outside}; }

INSTANTIATE_TEST_SUITE_P(
    Edges, SizeFields,
    testing::Values(
        FieldCase{"EntryCount0", {{kEntryCount, 0}}, Walked(0)},
        FieldCase{"EntryCount1", {{kEntryCount, 1}}, Walked(1)},
        FieldCase{"EntryCount3", {{kEntryCount, 3}}, kWhole},
        FieldCase{"EntryCount55", {{kEntryCount, 55}}, kWhole},
        FieldCase{"EntryCount56", {{kEntryCount, 56}}, kWhole},
        FieldCase{"EntryCount57", {{kEntryCount, 57}}, kWhole},
        FieldCase{"EntryCount7FFFFFFF", {{kEntryCount, 0x7FFFFFFF}}, kWhole},
        FieldCase{"EntryCount80000000", {{kEntryCount, 0x80000000}}, kWhole},
        FieldCase{"EntryCountFFFFFFFF", {{kEntryCount, 0xFFFFFFFF}}, kWhole},
        FieldCase{"IndexSize0", {{kIndexSize, 0}}, Walked(0)},
        FieldCase{"IndexSize1", {{kIndexSize, 1}}, Walked(0)},
        FieldCase{"IndexSize45", {{kIndexSize, 45}}, Walked(1)},
        FieldCase{"IndexSize46Exact", {{kIndexSize, 46}}, kWhole},
        // Only the part of the block inside the file is read, and it holds both entries.
        FieldCase{"IndexSize47", {{kIndexSize, 47}}, kWhole},
        FieldCase{"IndexSize55", {{kIndexSize, 55}}, kWhole},
        FieldCase{"IndexSize56", {{kIndexSize, 56}}, kWhole},
        FieldCase{"IndexSize57", {{kIndexSize, 57}}, kWhole},
        FieldCase{"IndexSize7FFFFFFF", {{kIndexSize, 0x7FFFFFFF}}, kWhole},
        FieldCase{"IndexSize80000000", {{kIndexSize, 0x80000000}}, kWhole},
        FieldCase{"IndexSizeFFFFFFFF", {{kIndexSize, 0xFFFFFFFF}}, kWhole},
        // The signature's bytes read as a name word claim a name far past the block.
        FieldCase{"IndexOffset0", {{kIndexOffset, 0}}, Walked(0)},
        FieldCase{"IndexOffset1", {{kIndexOffset, 1}}, Walked(0)},
        FieldCase{"IndexOffset55", {{kIndexOffset, 55}}, std::nullopt},
        FieldCase{"IndexOffset56", {{kIndexOffset, 56}}, std::nullopt},
        FieldCase{"IndexOffset57", {{kIndexOffset, 57}}, std::nullopt},
        // Entry 0 then has size 0; entry 1 starts in the name "a.dat" and points past the end.
        FieldCase{"IndexOffset169", {{kIndexOffset, 169}}, Walked(2, 1)},
        FieldCase{"IndexOffset7FFFFFFF", {{kIndexOffset, 0x7FFFFFFF}}, Walked(0)},
        FieldCase{"IndexOffset80000000", {{kIndexOffset, 0x80000000}}, Walked(0)},
        FieldCase{"IndexOffsetFFFFFFFF", {{kIndexOffset, 0xFFFFFFFF}}, Walked(0)},
        FieldCase{"IndexWrapsAround2To32", {{kIndexOffset, 0xFFFFFFF0}, {kIndexSize, 0x20}}, Walked(0)},
        FieldCase{"IndexWrapsOntoItself", {{kIndexOffset, 168}, {kIndexSize, 0xFFFFFF58}}, kWhole},
        FieldCase{"DataSize0", {{kDataSize0, 0}}, kWhole},
        FieldCase{"DataSize1", {{kDataSize0, 1}}, kWhole},
        FieldCase{"DataSize7", {{kDataSize0, 7}}, kWhole},
        FieldCase{"DataSize8", {{kDataSize0, 8}}, kWhole},
        FieldCase{"DataSize55", {{kDataSize0, 55}}, kWhole},
        FieldCase{"DataSize56", {{kDataSize0, 56}}, kWhole},
        FieldCase{"DataSize57", {{kDataSize0, 57}}, kWhole},
        FieldCase{"DataSizeToEndOfFile", {{kDataSize0, 214 - 32}}, kWhole},
        FieldCase{"DataSizeOnePastEnd", {{kDataSize0, 214 - 32 + 1}}, Walked(2, 1)},
        FieldCase{"DataSize7FFFFFFF", {{kDataSize0, 0x7FFFFFFF}}, Walked(2, 1)},
        FieldCase{"DataSize80000000", {{kDataSize0, 0x80000000}}, Walked(2, 1)},
        FieldCase{"DataSizeFFFFFFFF", {{kDataSize0, 0xFFFFFFFF}}, Walked(2, 1)},
        FieldCase{"DataOffset0", {{kDataOffset0, 0}}, kWhole},
        FieldCase{"DataOffset1", {{kDataOffset0, 1}}, kWhole},
        FieldCase{"DataOffset55", {{kDataOffset0, 55}}, kWhole},
        FieldCase{"DataOffset56", {{kDataOffset0, 56}}, kWhole},
        FieldCase{"DataOffset57", {{kDataOffset0, 57}}, kWhole},
        FieldCase{"DataOffset7FFFFFFF", {{kDataOffset0, 0x7FFFFFFF}}, Walked(2, 1)},
        FieldCase{"DataOffset80000000", {{kDataOffset0, 0x80000000}}, Walked(2, 1)},
        FieldCase{"DataOffsetFFFFFFFF", {{kDataOffset0, 0xFFFFFFFF}}, Walked(2, 1)},
        FieldCase{"DataWrapsAround2To32", {{kDataOffset1, 0xFFFFFFC0}, {kDataSize1, 0x40}}, Walked(2, 1)},
        FieldCase{"DataWrapsToInside", {{kDataOffset1, 0xFFFFFFFF}, {kDataSize1, 0x61}}, Walked(2, 1)},
        FieldCase{"DataSizeWrapsFromInside", {{kDataOffset1, 96}, {kDataSize1, 0xFFFFFFA0}}, Walked(2, 1)},
        FieldCase{"ZeroSizeFarPastEnd", {{kDataOffset1, 0xFFFFFFFF}, {kDataSize1, 0}}, kWhole},
        FieldCase{"BothEntriesSameData", {{kDataOffset1, 32}, {kDataSize1, 64}}, kWhole},
        // Entry 1 then starts inside the name "a.dat" and claims a name past the block.
        FieldCase{"NameLength0", {{kNameWord0, 0}}, Walked(1)},
        FieldCase{"NameLength1", {{kNameWord0, 1 << 8}}, Walked(2, 1)},
        FieldCase{"NameLength26FillsIndex", {{kNameWord0, 26 << 8}}, Walked(1)},
        FieldCase{"NameLength27PastIndex", {{kNameWord0, 27 << 8}}, Walked(0)},
        FieldCase{"NameLength55", {{kNameWord0, 55 << 8}}, Walked(0)},
        FieldCase{"NameLengthMaximum", {{kNameWord0, 0xFFFFFFFF}}, Walked(0)},
        FieldCase{"NameLength7FFFFF", {{kNameWord0, 0x7FFFFFFF}}, Walked(0)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
