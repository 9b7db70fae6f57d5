// The command line's extraction: a stop and a failure. The files it writes are checked against
// the model in hostile/both_runs_test.cpp.
#include "convert/extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/names.h"
#include "tests/hostile/wave_model.h"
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
  uint64_t bytesDone = 0;
  uint64_t bytesTotal = 0;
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
  run.bytesDone = progress.bytesDone;
  run.bytesTotal = progress.bytesTotal;
  for (const auto& name : testkit::ListFolder(out.path())) run.files[name] = testkit::ReadBytes(out.path() + name);
  return run;
}

TEST(ExtractEntries, StopBeforeTheStartWritesNothing) {
  ExtractRun run = Extract(testkit::SoundArchive({"a", "b"}), 2, true);
  EXPECT_TRUE(run.summary.stopped);
  EXPECT_TRUE(run.files.empty());
}

// What the progress counts as bytes: the entries read, whole. An entry whose data lies past the
// end, one that can give no file, and one passed over for a later entry of the same file are
// never read and count nothing, in the bytes done as in their total.
TEST(ExtractEntries, CountsTheBytesOfTheEntriesRead) {
  const Bytes a = testkit::SoundEntryData(testkit::PatternBytes(100, 1));
  const Bytes other(300, 0x11);
  const Bytes earlierB = testkit::SoundEntryData(testkit::PatternBytes(40, 2));
  const Bytes laterB = testkit::SoundEntryData(testkit::PatternBytes(10, 3));
  ArchiveLayout layout;
  layout.entries = {
      {"a.snd", a},
      {"b.dat", earlierB},
      {"bad/name", a},
      {"short", Bytes(20, 0x22)},
      {"other", other},
      {"b", laterB},
      {"past", a, 1 << 20, 5000},
  };
  const Bytes archive = testkit::BuildArchive(layout);
  for (unsigned workers : {1u, 3u}) {
    ExtractRun run = Extract(archive, workers);
    EXPECT_FALSE(run.summary.failed) << workers << " workers";
    EXPECT_EQ(run.entriesDone, 7u) << workers << " workers";
    EXPECT_EQ(run.bytesDone, a.size() + other.size() + laterB.size()) << workers << " workers";
    EXPECT_EQ(run.bytesTotal, run.bytesDone) << workers << " workers";
    EXPECT_EQ(run.files.size(), 2u) << workers << " workers";
  }
}

// Regression: a file that could not be created ended the archive, and the entries after it were
// never written. It costs only itself now, in any number of workers, and is named with its reason.
TEST(ExtractEntries, AFileThatCannotBeCreatedCostsOnlyItselfAndIsNamed) {
  const Bytes archive = testkit::SoundArchive({"a", "b", "c", "d", "e", "f"});
  for (unsigned workers : {1u, 4u}) {
    testkit::MemoryFile file(archive);
    convert::ArchiveTable table = convert::ReadArchiveTable(file);
    testkit::ScratchFolder out;
    std::filesystem::create_directories(std::filesystem::u8path(out.path() + "b.wav"));
    std::filesystem::create_directories(std::filesystem::u8path(out.path() + "e.wav"));
    std::atomic<bool> stop{false};
    convert::ExtractProgress progress;
    convert::ExtractSummary summary = convert::ExtractEntries(file, table, out.path(), workers, stop, &progress);
    EXPECT_FALSE(summary.failed) << workers << " workers";
    EXPECT_FALSE(summary.stopped) << workers << " workers";
    EXPECT_EQ(summary.filesWritten, 4u) << workers << " workers";
    EXPECT_EQ(progress.entriesDone.load(), 6u) << workers << " workers";
    ASSERT_EQ(summary.notCreated.size(), 2u) << workers << " workers";
    for (size_t n = 0; n < 2; ++n) {
      const convert::FileNotCreated& refused = summary.notCreated[n];
      EXPECT_EQ(refused.entry, n == 0 ? 1u : 4u) << workers << " workers";
      EXPECT_EQ(refused.failure.kind, platform::Failure::kCreateFailed) << workers << " workers";
      EXPECT_EQ(refused.failure.path, out.path() + (n == 0 ? "b.wav" : "e.wav")) << workers << " workers";
      EXPECT_FALSE(refused.failure.reason.empty()) << workers << " workers";
    }
    EXPECT_EQ(testkit::ListFolder(out.path()),
              (std::vector<std::string>{"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav"}));
    const hostile::Folder model = hostile::ModelFolder(archive.data(), archive.size(), table, table.entries.size());
    for (const char* name : {"a.wav", "c.wav", "d.wav", "f.wav"}) {
      EXPECT_EQ(testkit::ReadBytes(out.path() + name), model.at(platform::FileNameKey(name))) << name;
    }
  }
}

}  // namespace
