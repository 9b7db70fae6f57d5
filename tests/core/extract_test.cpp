// The command line's extraction: a stop and a failure. The files it writes are checked against
// the model in hostile/both_runs_test.cpp.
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
