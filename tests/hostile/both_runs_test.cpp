// One table of archives, each converted by the window's run and extracted by the parallel run
// with several worker counts: every run leaves the folder the model gives, and only that folder.
#include <gtest/gtest.h>

#include <functional>

#include "convert/archive.h"
#include "convert/conversion.h"
#include "convert/extract.h"
#include "tests/hostile/hostile_support.h"
#include "tests/support/archive_builder.h"
#include "tests/support/memory_file.h"

namespace {

using hostile::Bytes;
using testkit::ArchiveLayout;

// `layout` is a function, so an archive is built when its test runs and not while the table of
// cases is set up.
struct ArchiveCase {
  const char* label;
  std::function<ArchiveLayout()> layout;
  size_t cutTo = 0;  // when not 0, the archive's length
};

// The entry is the 56 bytes that come before the samples plus one byte for each of `samples`: 100
// gives 156 bytes.
Bytes Sound(size_t samples, uint32_t seed, testkit::SoundFormat format = {}) {
  return testkit::SoundEntryData(testkit::PatternBytes(samples, seed), format);
}

// GoogleTest finds this overload by argument type and prints the label instead of the object's raw
// bytes.
void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.label; }

class BothRuns : public testing::TestWithParam<ArchiveCase> {
 protected:
  void SetUp() override {
    bytes = testkit::BuildArchive(GetParam().layout());
    // The cut comes after building, so the header and index still declare the sizes of the whole
    // archive.
    if (GetParam().cutTo) bytes.resize(GetParam().cutTo);
    testkit::MemoryFile memory(bytes);
    table = convert::ReadArchiveTable(memory);
    ASSERT_EQ(table.rejection, convert::Rejection::kNone);
    // The model is computed from the table, so a wrong walk has to stop here; a fatal failure in
    // SetUp also keeps the test body from running.
    ASSERT_EQ(table.entries.size(), hostile::ModelWalkable(bytes.data(), bytes.size()));
    model = hostile::ModelFolder(bytes.data(), bytes.size(), table, table.entries.size());
  }

  Bytes bytes;
  convert::ArchiveTable table;
  hostile::Folder model;
};

TEST_P(BothRuns, WindowsRunWritesTheModel) {
  testkit::ScratchFolder scratch;
  std::string in = hostile::Join(scratch.path(), "in");
  std::string app = hostile::Join(scratch.path(), "app");
  hostile::fs::create_directories(hostile::Native(in));
  hostile::fs::create_directories(hostile::Native(app));
  convert::ConversionFields fields;
  fields.appDir = app + platform::kPathSeparator;
  fields.arcName = hostile::Join(in, "a.kva");
  testkit::WriteBytes(fields.arcName, bytes);
  testkit::RecordingFrontEnd frontEnd;

  // Damage does not end the run early: the intact entries are still written and the model still
  // has to match, but the result is kNotConverted with a single read failure.
  const bool damaged = table.Damaged();
  EXPECT_EQ(convert::ConvertArchive(fields, frontEnd), damaged ? convert::kNotConverted : convert::kConverted);
  EXPECT_EQ(frontEnd.failures, damaged ? std::vector<platform::Failure>{platform::Failure::kReadFailed}
                                       : std::vector<platform::Failure>{});
  EXPECT_EQ(frontEnd.endCode, -1);
  // The declared count is no use once the index is cut: WalkRunsOutOfTheIndex declares 0x80000000
  // entries, which is negative as an int32_t, while the index holds 3.
  const uint32_t count = table.IndexCut() ? static_cast<uint32_t>(table.entries.size()) : table.header.entryCount;
  EXPECT_EQ(frontEnd.max, static_cast<int32_t>(count));
  EXPECT_EQ(frontEnd.position, frontEnd.max);
  // The output folder takes the archive's name without its extension, and nothing else may appear
  // beside it.
  EXPECT_EQ(testkit::ListFolder(app), std::vector<std::string>{"a"});
  std::string outDir = hostile::Join(app, "a");
  EXPECT_TRUE(hostile::Temporaries(outDir).empty());
  EXPECT_EQ(hostile::ReadFolder(outDir), model);
}

// With any number of workers.
TEST_P(BothRuns, ParallelRunWritesTheModel) {
  // One worker shows the result without concurrency; 32 are more than the entries of every case
  // but the crowded one. Each pass has its own scratch folder, so files of an earlier pass can't
  // hide missing ones.
  for (unsigned workers : {1u, 3u, 32u}) {
    testkit::ScratchFolder scratch;
    std::string outDir = hostile::Join(scratch.path(), "out");
    hostile::fs::create_directories(hostile::Native(outDir));
    testkit::MemoryFile file(bytes);
    std::atomic<bool> stop{false};
    convert::ExtractProgress progress;
    convert::ExtractSummary summary = convert::ExtractEntries(file, table, outDir, workers, stop, &progress);
    // Damage is known from the table and is not a failure of the extraction, so cut archives must
    // pass this too.
    EXPECT_FALSE(summary.failed) << workers << " workers: " << summary.failure.path;
    EXPECT_FALSE(summary.stopped) << workers << " workers";
    // Entries that give no file count as done as well, while filesWritten matches the model, where
    // entries sharing an output name give one file.
    EXPECT_EQ(progress.entriesDone.load(), table.entries.size()) << workers << " workers";
    EXPECT_EQ(summary.filesWritten, model.size()) << workers << " workers";
    EXPECT_EQ(testkit::ListFolder(scratch.path()), std::vector<std::string>{"out"}) << workers << " workers";
    EXPECT_TRUE(hostile::Temporaries(outDir).empty()) << workers << " workers";
    EXPECT_EQ(hostile::ReadFolder(outDir), model) << workers << " workers";
  }
}

ArchiveLayout Mixed() {
  ArchiveLayout layout;
  layout.entries = {{"se01.dat", Sound(100, 1)}, {"data.bin", Bytes(20, 0x41)}, {"voice", Sound(33, 2, {2, 44100, 16, 3})}};
  return layout;
}

// "a", "b.dat" and "c" are sounds of 156, 96 and 86 bytes; the index takes 67 bytes.
ArchiveLayout Damageable(bool indexFirst) {
  // Data first, the entries start at 32, 188 and 284 and the index at 370. Index first, the index
  // is at 32 and the entries at 99, 255 and 351. Both end at 437, and the cut lengths below depend
  // on these numbers.
  ArchiveLayout layout;
  layout.entries = {{"a", Sound(100, 1)}, {"b.dat", Sound(40, 2)}, {"c", Sound(30, 3)}};
  layout.indexFirst = indexFirst;
  return layout;
}

// Many entries with names that repeat: the last sound entry of each name wins, even when a later
// entry of that name is not a sound.
ArchiveLayout Crowded() {
  ArchiveLayout layout;
  for (uint32_t i = 0; i < 300; ++i) {
    // 97 is odd, so entries 97 apart share a stem but swap extensions: 5 gives "n5.dat", 102
    // "n5.snd" and 199 "n5.dat".
    std::string name = "n" + std::to_string(i % 97) + (i % 2 ? ".dat" : ".snd");
    // Entry 299 is the last with stem "n8" and is not a sound, so entry 202 has to win there.
    // Sample counts run from 0, at entry 0, up to at most 499.
    layout.entries.push_back({name, i % 50 == 49 ? Bytes(30, 0x33) : Sound(i * 7 % 500, i)});
  }
  return layout;
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Archives, BothRuns,
    testing::Values(
        ArchiveCase{"SoundsAndOtherEntries", Mixed},
        ArchiveCase{"NoEntries", [] { return ArchiveLayout{}; }},
        ArchiveCase{"NoSounds",
                    [] {
                      ArchiveLayout layout;
                      // The first entry is longer than 56 bytes, so its size alone does not rule
                      // it out as a sound.
                      layout.entries = {{"a.dat", Bytes(100, 1)}, {"b.dat", Bytes(3, 2)}, {"c.dat", {}}};
                      return layout;
                    }},
        // Only the 56-byte entry gives a file: a 44-byte WAV with an empty data chunk.
        ArchiveCase{"EntriesThatGiveNoFile",
                    [] {
                      ArchiveLayout layout;
                      Bytes shortSound = testkit::SoundEntryData({});
                      // One byte short of the 56 that "exact" has, to test both sides of the
                      // smallest sound.
                      shortSound.resize(55);
                      layout.entries = {{"short.dat", shortSound},
                                        {"sub\\x.dat", testkit::SoundEntryData({1, 2})},
                                        {"../up.dat", testkit::SoundEntryData({1, 2})},
                                        {"C:drive", testkit::SoundEntryData({1, 2})},
                                        {"tiny", Bytes(7, 0)},
                                        {"exact", testkit::SoundEntryData({})}};
                      return layout;
                    }},
        ArchiveCase{"LaterEntryOfTheSameNameWins",
                    [] {
                      ArchiveLayout layout;
                      // The zero bytes of "a" are not a sound, so "a.snd" keeps the name. The
                      // length 6 is passed because a plain literal would end at the zero inside
                      // "b\0junk".
                      layout.entries = {{"a.dat", Sound(10, 1)},
                                        {"a.snd", Sound(20, 2)},
                                        {"a", Bytes(12, 0)},
                                        {std::string("b\0junk", 6), Sound(5, 3)}};
                      return layout;
                    }},
        ArchiveCase{"ManyEntriesWithRepeatedNames", Crowded},
        // Data first: the index at 370 loses entry "b.dat" halfway through its 20 bytes.
        ArchiveCase{"CutInsideTheIndex", [] { return Damageable(false); }, 370 + 21 + 10},
        // Index first: the data of "b.dat" (255 to 351) is cut, and all of "c" is missing.
        ArchiveCase{"CutInsideAnEntrysData", [] { return Damageable(true); }, 305},
        ArchiveCase{"CutInTheLastEntry", [] { return Damageable(true); }, 436},
        ArchiveCase{"WalkRunsOutOfTheIndex",
                    [] {
                      ArchiveLayout layout = Damageable(false);
                      // Only the declared count changes; the index still holds three entries, and
                      // the walk has to stop after them.
                      layout.entryCount = 0x80000000;
                      return layout;
                    }},
        ArchiveCase{"ZeroSizeEntryPastTheEnd",
                    [] {
                      ArchiveLayout layout = Damageable(false);
                      // An entry of size 0 needs no bytes from the file, so an offset far past 437
                      // does not count as damage; "a" and "c" are still written.
                      layout.entries[1].dataOffset = 0xFFFFFFF0;
                      layout.entries[1].dataSize = 0;
                      return layout;
                    }},
        ArchiveCase{"NoEntriesIndexPastTheEnd",
                    [] {
                      ArchiveLayout layout = Damageable(false);
                      // With no entries declared nothing has to be read from the index, so an
                      // offset of 1048576 must not get the archive rejected.
                      layout.entryCount = 0;
                      layout.indexOffset = 1 << 20;
                      return layout;
                    }}),
    [](const testing::TestParamInfo<ArchiveCase>& info) { return std::string(info.param.label); });

}  // namespace
