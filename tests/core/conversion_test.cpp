// The window's run of one archive, through a recording front end: the order and values of the
// progress and status calls, the messages, the end-process requests and the files written.
#include "convert/conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "convert/archive.h"
#include "platform/names.h"
#include "tests/support/archive_builder.h"
#include "tests/support/memory_file.h"
#include "tests/support/recording_front_end.h"
#include "tests/support/scratch.h"

namespace {

using testkit::ArchiveLayout;
using testkit::Bytes;
using testkit::EntryLayout;
using Calls = std::vector<std::string>;

const std::string kSep(1, platform::kPathSeparator);
const std::string kConverting = "変換中．．．";

class ConvertArchiveTest : public testing::Test {
 protected:
  ConvertArchiveTest() {
    fields.appDir = app.path();
  }

  // Writes `bytes` as an archive named `name` in the input folder and runs the conversion.
  int Convert(const std::string& name, const Bytes& bytes) {
    std::string path = input.path() + name;
    testkit::WriteBytes(path, bytes);
    return ConvertPath(path);
  }

  int ConvertPath(const std::string& path) {
    fields.arcName = path;
    fields.stopFlag = false;
    return convert::ConvertArchive(fields, ui);
  }

  std::string Out(const std::string& name) const { return app.path() + name; }

  // The next run belongs to a batch of its own, as the window starts one.
  void NewBatch() { fields.batchFolders = convert::BatchFolders(); }

  testkit::ScratchFolder app;
  testkit::ScratchFolder input;
  convert::ConversionFields fields;
  testkit::RecordingFrontEnd ui;
};

ArchiveLayout ThreeEntries() {
  ArchiveLayout layout;
  layout.entries = {{"se01.dat", testkit::SoundEntryData(testkit::PatternBytes(100, 1))},
                  {"data.bin", Bytes(20, 0x41)},
                  {"voice", testkit::SoundEntryData(testkit::PatternBytes(33, 2), {2, 44100, 16, 3})}};
  return layout;
}

TEST_F(ConvertArchiveTest, ConvertsEverySoundEntryInOrder) {
  ASSERT_EQ(Convert("test.kva", testkit::BuildArchive(ThreeEntries())), convert::kConverted);
  EXPECT_EQ(ui.calls, (Calls{"max 3", "status " + kConverting + "test.kva", "process", "pos 1", "process",
                             "pos 2", "process", "pos 3", "pos 3"}));
  EXPECT_EQ(testkit::ListFolder(Out("test")), (std::vector<std::string>{"se01.wav", "voice.wav"}));
  EXPECT_EQ(testkit::ReadBytes(Out("test" + kSep + "se01.wav")), testkit::ExpectedWave(testkit::PatternBytes(100, 1)));
  EXPECT_EQ(testkit::ReadBytes(Out("test" + kSep + "voice.wav")),
            testkit::ExpectedWave(testkit::PatternBytes(33, 2), {2, 44100, 16, 3}));
  EXPECT_EQ(fields.arcName, "test");
  EXPECT_EQ(fields.outDir, Out("test"));
  EXPECT_EQ(fields.entryNo, 3u);
  EXPECT_EQ(ui.endCode, -1);
}

TEST_F(ConvertArchiveTest, EmptyArchiveStillMakesItsFolder) {
  ASSERT_EQ(Convert("empty.kva", testkit::BuildArchive({})), convert::kConverted);
  EXPECT_EQ(ui.calls, (Calls{"max 0", "status " + kConverting + "empty.kva", "pos 0"}));
  EXPECT_TRUE(testkit::Exists(Out("empty")));
  EXPECT_TRUE(testkit::ListFolder(Out("empty")).empty());
}

TEST_F(ConvertArchiveTest, NothingBeforeTheDotWritesIntoTheProgramFolder) {
  ASSERT_EQ(Convert(".kva", testkit::SoundArchive({"se01"})), convert::kConverted);
  EXPECT_EQ(fields.outDir, app.path());
  EXPECT_EQ(testkit::ReadBytes(Out("se01.wav")), testkit::ExpectedWave(testkit::PatternBytes(64, 0)));
}

TEST_F(ConvertArchiveTest, OnlyTheLastExtensionLeavesTheBaseName) {
  ASSERT_EQ(Convert("voice.v2.kva", testkit::SoundArchive({"a"})), convert::kConverted);
  EXPECT_EQ(fields.arcName, "voice.v2");
  EXPECT_EQ(fields.outDir, Out("voice.v2"));
  EXPECT_TRUE(testkit::Exists(Out("voice.v2" + kSep + "a.wav")));
}

TEST_F(ConvertArchiveTest, Cp932ArchiveNameKeepsItsWholeBaseName) {
  // ソ has the byte of a backslash as its second CP932 byte; paths here are UTF-8.
  ASSERT_EQ(Convert("ソ音.kva", testkit::SoundArchive({"a"})), convert::kConverted);
  EXPECT_EQ(fields.arcName, "ソ音");
  EXPECT_TRUE(testkit::Exists(Out("ソ音" + kSep + "a.wav")));
}

TEST_F(ConvertArchiveTest, BaseNameEndingInADotAndASpaceGivesTheFolderItsFilesAreIn) {
  // Windows would drop the dot and the space from the folder it makes, but not from the files'
  // paths through it.
#ifdef _WIN32
  const std::string folder = "v2__";
#else
  const std::string folder = "v2. ";
#endif
  ASSERT_EQ(Convert("v2. .kva", testkit::SoundArchive({"a"})), convert::kConverted);
  EXPECT_EQ(fields.arcName, "v2. ");
  EXPECT_EQ(fields.outDir, Out(folder));
  EXPECT_EQ(testkit::ListFolder(app.path()), std::vector<std::string>{folder});
  EXPECT_EQ(testkit::ReadBytes(Out(folder + kSep + "a.wav")), testkit::ExpectedWave(testkit::PatternBytes(64, 0)));
}

// Files that are not taken as archives, one row for each way a file is turned away: what
// recognition says, and that the window's run names it only when it is an archive whose index
// cannot be walked at all, touching nothing else.
struct RejectionCase {
  const char* label;
  std::function<Bytes()> build;
  convert::Rejection rejection;
  bool readError;
};

// A case prints as its name, in test output and failure messages alike.
void PrintTo(const RejectionCase& c, std::ostream* os) { *os << c.label; }

class RejectedArchive : public ConvertArchiveTest, public testing::WithParamInterface<RejectionCase> {};

// It is rejected before anything is touched.
TEST_P(RejectedArchive, ChangesNothing) {
  const RejectionCase& c = GetParam();
  Bytes bytes = c.build();
  testkit::MemoryFile memory(bytes);
  convert::ArchiveTable table = convert::ReadArchiveTable(memory);
  EXPECT_EQ(table.rejection, c.rejection) << convert::DescribeRejection(table);
  EXPECT_TRUE(table.entries.empty());
  fields.outDir = "before";
  EXPECT_EQ(Convert("bad.kva", bytes), convert::kNotConverted);
  Calls expected;
  if (c.readError) expected.push_back("message ファイル読み込みエラー！\n" + input.path() + "bad.kva");
  EXPECT_EQ(ui.calls, expected);
  EXPECT_TRUE(testkit::ListFolder(app.path()).empty());
  EXPECT_EQ(fields.outDir, "before");
}

Bytes EditedBytes(size_t at, uint8_t value) {
  Bytes bytes = testkit::BuildArchive(ThreeEntries());
  bytes[at] = value;
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedArchive,
    testing::Values(
        RejectionCase{"Empty", [] { return Bytes(); }, convert::Rejection::kTooShort, false},
        RejectionCase{"OneByteShortOfTheHeader",
                      [] {
                        Bytes bytes = testkit::BuildArchive({});
                        bytes.resize(31);
                        return bytes;
                      },
                      convert::Rejection::kTooShort, false},
        RejectionCase{"FirstSignatureByte", [] { return EditedBytes(0, 'a'); }, convert::Rejection::kBadSignature, false},
        RejectionCase{"LastSignatureByte", [] { return EditedBytes(15, 1); }, convert::Rejection::kBadSignature, false},
        RejectionCase{"IndexPastTheEnd",
                      [] {
                        ArchiveLayout layout = ThreeEntries();
                        layout.indexOffset = 1 << 20;
                        return testkit::BuildArchive(layout);
                      },
                      convert::Rejection::kNone, true}),
    [](const testing::TestParamInfo<RejectionCase>& info) { return std::string(info.param.label); });

// Damaged archives: what is intact is converted, the rest is walked over, and the user is told.
// The files they give are checked against the model in both runs (hostile/both_runs_test.cpp).
// "a", "b.dat" and "c" are sounds of 156, 96 and 86 bytes; the index takes 67 bytes.
ArchiveLayout Damageable(bool indexFirst) {
  ArchiveLayout layout;
  layout.entries = {{"a", testkit::SoundEntryData(testkit::PatternBytes(100, 1))},
                    {"b.dat", testkit::SoundEntryData(testkit::PatternBytes(40, 2))},
                    {"c", testkit::SoundEntryData(testkit::PatternBytes(30, 3))}};
  layout.indexFirst = indexFirst;
  return layout;
}

Bytes Cut(bool indexFirst, size_t length) {
  Bytes bytes = testkit::BuildArchive(Damageable(indexFirst));
  bytes.resize(length);
  return bytes;
}

Bytes EditedDamageable(const std::function<void(ArchiveLayout&)>& edit) {
  ArchiveLayout layout = Damageable(false);
  edit(layout);
  return testkit::BuildArchive(layout);
}

struct DamageCase {
  const char* label;
  std::function<Bytes()> build;
  int result;
  bool readError;        // the read-error message follows the run
  int barMaximum;
};

// A case prints as its name, in test output and failure messages alike.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

class DamagedArchive : public ConvertArchiveTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedArchive, WalksWhatIsIntactAndSaysSo) {
  const DamageCase& c = GetParam();
  std::string path = input.path() + "d.kva";
  EXPECT_EQ(Convert("d.kva", c.build()), c.result);
  Calls expected = {"max " + std::to_string(c.barMaximum), "status " + kConverting + "d.kva"};
  if (c.readError) expected.push_back("message ファイル読み込みエラー！\n" + path);
  EXPECT_EQ(ui.Outline(), expected);
  EXPECT_EQ(ui.endCode, -1);
  EXPECT_EQ(ui.position, c.barMaximum);
  EXPECT_EQ(fields.entryNo, static_cast<uint32_t>(c.barMaximum));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedArchive,
    testing::Values(
        // Data first: the index at 370 loses entry "b.dat" halfway through its 20 bytes.
        DamageCase{"CutInsideTheIndex", [] { return Cut(false, 370 + 21 + 10); }, convert::kNotConverted, true, 1},
        // Index first: the data of "b.dat" (255 to 351) is cut, and all of "c" is missing.
        DamageCase{"CutInsideAnEntrysData", [] { return Cut(true, 305); }, convert::kNotConverted, true, 3},
        DamageCase{"CutInTheLastEntry", [] { return Cut(true, 436); }, convert::kNotConverted, true, 3},
        // 2^31 entries would be a negative bar maximum; the bar counts the three walked.
        DamageCase{"WalkRunsOutOfTheIndex",
                   [] { return EditedDamageable([](ArchiveLayout& s) { s.entryCount = 0x80000000; }); },
                   convert::kNotConverted, true, 3},
        DamageCase{"ZeroSizeEntryPastTheEnd",
                   [] {
                     return EditedDamageable([](ArchiveLayout& s) {
                       s.entries[1].dataOffset = 0xFFFFFFF0;
                       s.entries[1].dataSize = 0;
                     });
                   },
                   convert::kConverted, false, 3},
        DamageCase{"NoEntriesIndexPastTheEnd",
                   [] {
                     return EditedDamageable([](ArchiveLayout& s) {
                       s.entryCount = 0;
                       s.indexOffset = 1 << 20;
                     });
                   },
                   convert::kConverted, false, 0}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.label); });

TEST_F(ConvertArchiveTest, StopEndsADamagedArchiveWithoutTheReadError) {
  ui.onProcessMessages = [this](int count) {
    if (count == 1) fields.stopFlag = true;
  };
  ASSERT_EQ(Convert("d.kva", Cut(true, 436)), convert::kStopped);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(testkit::ListFolder(Out("d")), (std::vector<std::string>{"a.wav"}));
}

TEST_F(ConvertArchiveTest, MissingArchiveIsReportedWithItsPath) {
  std::string path = input.path() + "missing.kva";
  EXPECT_EQ(ConvertPath(path), convert::kNotConverted);
  EXPECT_EQ(ui.calls, (Calls{"message ファイルオープンエラー！\n" + path}));
  EXPECT_EQ(ui.endCode, -1);
}

TEST_F(ConvertArchiveTest, StopSeenAtTheNextEntryBoundary) {
  ui.onProcessMessages = [this](int count) {
    if (count == 1) fields.stopFlag = true;
  };
  ASSERT_EQ(Convert("stop.kva", testkit::SoundArchive({"a", "b", "c"})), convert::kStopped);
  EXPECT_EQ(ui.calls, (Calls{"max 3", "status " + kConverting + "stop.kva", "process", "pos 1", "process"}));
  // The entry under way when stop was pressed was finished; nothing after it was started.
  EXPECT_EQ(testkit::ListFolder(Out("stop")), (std::vector<std::string>{"a.wav"}));
  EXPECT_EQ(fields.entryNo, 1u);
}

TEST_F(ConvertArchiveTest, OutputThatCannotBeCreatedEndsTheProcess) {
  std::filesystem::create_directories(std::filesystem::u8path(Out("x" + kSep + "b.wav")));
  ASSERT_EQ(Convert("x.kva", testkit::SoundArchive({"a", "b", "c"})), convert::kEnded);
  std::string path = Out("x" + kSep + "b.wav");
  EXPECT_EQ(ui.Outline(), (Calls{"max 3", "status " + kConverting + "x.kva",
                                 "message ファイルオープンエラー！\n" + path + "\n終了します。", "end 1"}));
  EXPECT_EQ(ui.endCode, 1);
  // The file before the failure is complete; no temporary file is left behind.
  EXPECT_EQ(testkit::ListFolder(Out("x")), (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_EQ(testkit::ReadBytes(Out("x" + kSep + "a.wav")), testkit::ExpectedWave(testkit::PatternBytes(64, 0)));
}

TEST_F(ConvertArchiveTest, ArchiveTruncatedDuringTheRunIsAReadFailure) {
  ArchiveLayout layout;
  layout.entries = {{"a", testkit::SoundEntryData(testkit::PatternBytes(64, 0))},
                  {"b", testkit::SoundEntryData(testkit::PatternBytes(64, 1))}};
  Bytes bytes = testkit::BuildArchive(layout);
  std::string path = input.path() + "cut.kva";
  ui.onProcessMessages = [&](int count) {
    if (count == 1) testkit::WriteBytes(path, Bytes(bytes.begin(), bytes.begin() + 40));
  };
  testkit::WriteBytes(path, bytes);
  EXPECT_EQ(ConvertPath(path), convert::kNotConverted);
  EXPECT_EQ(ui.calls.back(), "message ファイル読み込みエラー！\n" + path);
  EXPECT_EQ(testkit::ListFolder(Out("cut")), (std::vector<std::string>{"a.wav"}));
}

TEST_F(ConvertArchiveTest, SecondRunOverwritesTheFirst) {
  Bytes archive = testkit::SoundArchive({"a"});
  ASSERT_EQ(Convert("twice.kva", archive), convert::kConverted);
  testkit::WriteBytes(Out("twice" + kSep + "a.wav"), Bytes(5, 'z'));
  NewBatch();
  ASSERT_EQ(Convert("twice.kva", archive), convert::kConverted);
  EXPECT_EQ(testkit::ReadBytes(Out("twice" + kSep + "a.wav")), testkit::ExpectedWave(testkit::PatternBytes(64, 0)));
}

TEST_F(ConvertArchiveTest, SameBaseNameInTwoBatchesSharesTheOutputFolder) {
  testkit::ScratchFolder other;
  testkit::WriteBytes(input.path() + "v.kva", testkit::SoundArchive({"one"}));
  testkit::WriteBytes(other.path() + "v.kva", testkit::SoundArchive({"two"}));
  ASSERT_EQ(ConvertPath(input.path() + "v.kva"), convert::kConverted);
  NewBatch();
  ASSERT_EQ(ConvertPath(other.path() + "v.kva"), convert::kConverted);
  EXPECT_EQ(testkit::ListFolder(Out("v")), (std::vector<std::string>{"one.wav", "two.wav"}));
}

// Regression: two archives of one name in one batch wrote into one folder, the later one's
// "line1.wav" replacing the earlier one's beside its other files.
TEST_F(ConvertArchiveTest, SameBaseNameTwiceInOneBatchNeverMixes) {
  testkit::ScratchFolder other;
  testkit::WriteBytes(input.path() + "voice.kva", testkit::SoundArchive({"line1", "line2"}, 40));
  testkit::WriteBytes(other.path() + "voice.kva", testkit::SoundArchive({"line1"}, 24));
  ASSERT_EQ(ConvertPath(input.path() + "voice.kva"), convert::kConverted);
  ASSERT_EQ(ConvertPath(other.path() + "voice.kva"), convert::kConverted);
  EXPECT_EQ(fields.outDir, Out("voice (2)"));
  EXPECT_EQ(fields.arcName, "voice");
  EXPECT_EQ(testkit::ListFolder(Out("voice")), (std::vector<std::string>{"line1.wav", "line2.wav"}));
  EXPECT_EQ(testkit::ReadBytes(Out("voice" + kSep + "line1.wav")), testkit::ExpectedWave(testkit::PatternBytes(40, 0)));
  EXPECT_EQ(testkit::ListFolder(Out("voice (2)")), (std::vector<std::string>{"line1.wav"}));
  EXPECT_EQ(testkit::ReadBytes(Out("voice (2)" + kSep + "line1.wav")), testkit::ExpectedWave(testkit::PatternBytes(24, 0)));
}

// Only an archive that writes holds a folder: a file turned away, or an archive of which nothing
// can be walked, leaves the plain folder to the next archive of its name.
TEST_F(ConvertArchiveTest, ArchivesThatWriteNothingHoldNoFolder) {
  testkit::ScratchFolder junk;
  testkit::ScratchFolder cut;
  testkit::ScratchFolder good;
  testkit::WriteBytes(junk.path() + "voice.kva", Bytes(64, 'x'));
  ArchiveLayout unwalkable;
  unwalkable.entries = {{"a", testkit::SoundEntryData(testkit::PatternBytes(8, 1))}};
  unwalkable.indexOffset = 1u << 20;
  testkit::WriteBytes(cut.path() + "voice.kva", testkit::BuildArchive(unwalkable));
  testkit::WriteBytes(good.path() + "voice.kva", testkit::SoundArchive({"s"}));
  EXPECT_EQ(ConvertPath(input.path() + "voice.kva"), convert::kNotConverted);  // missing
  EXPECT_EQ(ConvertPath(junk.path() + "voice.kva"), convert::kNotConverted);
  EXPECT_EQ(ConvertPath(cut.path() + "voice.kva"), convert::kNotConverted);
  ASSERT_EQ(ConvertPath(good.path() + "voice.kva"), convert::kConverted);
  EXPECT_EQ(testkit::ListFolder(app.path()), std::vector<std::string>{"voice"});
  EXPECT_EQ(testkit::ListFolder(Out("voice")), std::vector<std::string>{"s.wav"});
}

}  // namespace
