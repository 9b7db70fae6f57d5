// The command line's extraction: any number of workers writes the same files as one.
#include "convert/extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/names.h"
#include "tests/support/archive_builder.h"
#include "tests/support/memory_file.h"
#include "tests/support/scratch.h"

namespace {

using testkit::ArchiveLayout;
using testkit::Bytes;

const std::string kSep(1, platform::kPathSeparator);

struct ExtractRun {
  convert::ExtractSummary summary;
  uint32_t entriesDone = 0;
  std::map<std::string, Bytes> files;
};

ExtractRun Extract(const Bytes& archive, unsigned workers, bool stop = false) {
  testkit::MemoryFile file(archive);
  convert::ArchiveTable table = convert::ReadArchiveTable(file);
  EXPECT_EQ(table.rejection, convert::Rejection::kNone);
  testkit::ScratchFolder out;
  std::atomic<bool> stopFlag{stop};
  convert::ExtractProgress progress;
  ExtractRun run;
  run.summary = convert::ExtractEntries(file, table, out.path(), workers, stopFlag, &progress);
  run.entriesDone = progress.entriesDone;
  for (const auto& name : testkit::ListFolder(out.path())) run.files[name] = testkit::ReadBytes(out.path() + name);
  return run;
}

// Many entries, with names that repeat; the last sound entry of each name must win, even when
// a later entry of that name is not a sound.
Bytes CrowdedArchive() {
  ArchiveLayout layout;
  for (uint32_t i = 0; i < 300; ++i) {
    std::string name = "n" + std::to_string(i % 97) + (i % 2 ? ".dat" : ".snd");
    if (i % 50 == 49) {
      layout.entries.push_back({name, Bytes(30, 0x33)});
    } else {
      layout.entries.push_back({name, testkit::SoundEntryData(testkit::PatternBytes(i * 7 % 500, i))});
    }
  }
  return testkit::BuildArchive(layout);
}

TEST(ExtractEntries, AnyNumberOfWorkersWritesTheSameFiles) {
  Bytes archive = CrowdedArchive();
  ExtractRun one = Extract(archive, 1);
  ASSERT_FALSE(one.summary.failed);
  EXPECT_EQ(one.files.size(), 97u);
  EXPECT_EQ(one.entriesDone, 300u);
  EXPECT_EQ(one.summary.filesWritten, 97u);
  for (unsigned workers : {2u, 8u, 32u}) {
    ExtractRun many = Extract(archive, workers);
    EXPECT_EQ(many.files, one.files) << workers << " workers";
    EXPECT_EQ(many.entriesDone, 300u);
  }
}

TEST(ExtractEntries, LastSoundEntryOfANameWins) {
  ArchiveLayout layout;
  layout.entries = {{"a.dat", testkit::SoundEntryData(testkit::PatternBytes(10, 1))},
                  {"a.snd", testkit::SoundEntryData(testkit::PatternBytes(20, 2))},
                  {"a", Bytes(12, 0)}};
  for (unsigned workers : {1u, 4u}) {
    ExtractRun run = Extract(testkit::BuildArchive(layout), workers);
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_EQ(run.files["a.wav"], testkit::ExpectedWave(testkit::PatternBytes(20, 2)));
  }
}

TEST(ExtractEntries, StopBeforeTheStartWritesNothing) {
  ExtractRun run = Extract(testkit::SoundArchive({"a", "b"}), 2, true);
  EXPECT_TRUE(run.summary.stopped);
  EXPECT_TRUE(run.files.empty());
}

TEST(ExtractEntries, AFailedFileEndsTheArchiveAndIsNamed) {
  testkit::MemoryFile file(testkit::SoundArchive({"a", "b", "c"}));
  convert::ArchiveTable table = convert::ReadArchiveTable(file);
  testkit::ScratchFolder out;
  std::filesystem::create_directories(std::filesystem::u8path(out.path() + "b.wav"));
  std::atomic<bool> stop{false};
  convert::ExtractProgress progress;
  convert::ExtractSummary summary = convert::ExtractEntries(file, table, out.path(), 1, stop, &progress);
  EXPECT_TRUE(summary.failed);
  EXPECT_NE(summary.failure.kind, platform::Failure::kReadFailed);
  EXPECT_FALSE(summary.stopped);
  EXPECT_EQ(summary.failedEntry, 1u);
  EXPECT_EQ(summary.failure.kind, platform::Failure::kCreateFailed);
  EXPECT_EQ(summary.failure.path, out.path() + "b.wav");
  EXPECT_FALSE(summary.failure.reason.empty());
  EXPECT_EQ(testkit::ListFolder(out.path()), (std::vector<std::string>{"a.wav", "b.wav"}));
}

}  // namespace
