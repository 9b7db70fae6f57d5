// Faults of the machine during the window's run and the parallel extraction: a file where the
// output folder should be, a folder that refuses writes, a full disk, memory that runs out, and
// the archive cut short (also in the middle of an entry) or rewritten between recognition and
// extraction. Each must be seen by the user, leave no partial file or temporary, and leave
// earlier files and the files written before it whole.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "convert/archive.h"
#include "convert/conversion.h"
#include "convert/entry_step.h"
#include "convert/extract.h"
#include "tests/hostile/allocation_tracker.h"
#include "tests/hostile/hostile_support.h"
#include "tests/hostile/counting_file.h"
#include "tests/support/memory_file.h"
#include "tests/support/archive_builder.h"

namespace {

using hostile::Bytes;

// Several pieces of the copy, and more than the memory left in the memory cases.
const size_t kBigSamples = 3 * platform::kCopyPiece + 100;

// "first" (small), "big" (about 200 KiB), "last" (small): a size limit between them fails "big".
Bytes ThreeEntries() {
  testkit::ArchiveLayout layout;
  layout.entries = {{"first", testkit::SoundEntryData(testkit::PatternBytes(100, 1))},
                  {"big", testkit::SoundEntryData(testkit::PatternBytes(kBigSamples, 2))},
                  {"last", testkit::SoundEntryData(testkit::PatternBytes(100, 3))}};
  return testkit::BuildArchive(layout);
}

Bytes WaveOf(size_t samples, uint32_t seed) { return testkit::ExpectedWave(testkit::PatternBytes(samples, seed)); }

struct Workspace {
  testkit::ScratchFolder scratch;
  std::string appDir = hostile::Join(scratch.path(), "app");
  std::string outDir = hostile::Join(appDir, "a");
  std::string archive = hostile::Join(scratch.path(), "a.kva");
  Bytes bytes = ThreeEntries();
  Workspace() {
    hostile::fs::create_directories(hostile::Native(appDir));
    testkit::WriteBytes(archive, bytes);
  }
  // An output of an earlier run, which a failed write must leave as it was.
  void PlaceEarlier(const std::string& name, const Bytes& contents) const {
    hostile::fs::create_directories(hostile::Native(outDir));
    testkit::WriteBytes(hostile::Join(outDir, name), contents);
  }
  convert::ConversionFields Fields() const {
    convert::ConversionFields fields;
    fields.appDir = appDir + platform::kPathSeparator;
    fields.arcName = archive;
    return fields;
  }
};

TEST(Faults, FileWhereTheOutputFolderShouldBeEndsTheWindowsRun) {
  Workspace run;
  testkit::WriteBytes(run.outDir, {'f', 'i', 'l', 'e'});
  convert::ConversionFields fields = run.Fields();
  testkit::RecordingFrontEnd frontEnd;
  EXPECT_EQ(convert::ConvertArchive(fields, frontEnd), convert::kEnded);
  EXPECT_EQ(frontEnd.endCode, 1);
  ASSERT_EQ(frontEnd.messages.size(), 1u);
  EXPECT_EQ(frontEnd.messages[0],
            "ファイルオープンエラー！\n" + hostile::Join(run.outDir, "first.wav") + "\n終了します。");
  EXPECT_EQ(testkit::ReadBytes(run.outDir), (Bytes{'f', 'i', 'l', 'e'}));
  EXPECT_EQ(testkit::ListFolder(run.appDir), std::vector<std::string>{"a"});
}

// Each file is refused on its own, and each refusal is told; none ends the run.
TEST(Faults, FileWhereTheOutputFolderShouldBeRefusesEveryFileOfTheParallelRun) {
  Workspace run;
  testkit::WriteBytes(run.outDir, {'f', 'i', 'l', 'e'});
  testkit::MemoryFile file(run.bytes);
  testkit::MemoryFile memory(run.bytes);
  convert::ArchiveTable table = convert::ReadArchiveTable(memory);
  std::atomic<bool> stop{false};
  convert::ExtractProgress progress;
  convert::ExtractSummary summary = convert::ExtractEntries(file, table, run.outDir, 2, stop, &progress);
  EXPECT_FALSE(summary.failed);
  ASSERT_EQ(summary.notCreated.size(), 3u);
  for (uint32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(summary.notCreated[n].entry, n);
    EXPECT_EQ(summary.notCreated[n].failure.kind, platform::Failure::kCreateFailed);
  }
  EXPECT_EQ(summary.filesWritten, 0u);
  EXPECT_EQ(testkit::ReadBytes(run.outDir), (Bytes{'f', 'i', 'l', 'e'}));
}

// The archive shrinks between recognition and the second entry: to its header, into that
// entry's header, or into its samples. A cut in the middle of an entry is the same read error,
// and leaves no file of it.
TEST(Faults, ArchiveTruncatedDuringTheWindowsRunIsAReadError) {
  testkit::MemoryFile memory(ThreeEntries());
  const uint64_t big = convert::ReadArchiveTable(memory).entries.at(1).dataOffset;
  for (uint64_t cut : {uint64_t{32}, big + 20, big + 56 + platform::kCopyPiece + 1000}) {
    Workspace run;
    run.PlaceEarlier("big.wav", {'o', 'l', 'd'});
    convert::ConversionFields fields = run.Fields();
    testkit::RecordingFrontEnd frontEnd;
    frontEnd.onProcessMessages = [&](int n) {
      if (n == 1) hostile::fs::resize_file(hostile::Native(run.archive), cut);
    };
    EXPECT_EQ(convert::ConvertArchive(fields, frontEnd), convert::kNotConverted) << cut;
    ASSERT_EQ(frontEnd.messages.size(), 1u) << cut;
    EXPECT_EQ(frontEnd.messages[0], "ファイル読み込みエラー！\n" + run.archive) << cut;
    EXPECT_EQ(frontEnd.endCode, -1) << cut;
    EXPECT_EQ(hostile::ReadFolder(run.outDir),
              (hostile::Folder{{platform::FileNameKey("first.wav"), WaveOf(100, 1)},
                               {platform::FileNameKey("big.wav"), Bytes{'o', 'l', 'd'}}}))
        << cut;
    EXPECT_TRUE(hostile::Temporaries(run.outDir).empty()) << cut;
  }
}

// Rewritten in place with the same size: the run reads what is there and writes whole files.
TEST(Faults, ArchiveRewrittenDuringTheWindowsRunConvertsWhatItReads) {
  Workspace run;
  convert::ConversionFields fields = run.Fields();
  testkit::RecordingFrontEnd frontEnd;
  Bytes garbage(run.bytes.size(), 0xA5);
  frontEnd.onProcessMessages = [&](int n) {
    if (n == 1) testkit::WriteBytes(run.archive, garbage);
  };
  EXPECT_EQ(convert::ConvertArchive(fields, frontEnd), convert::kConverted);
  EXPECT_TRUE(frontEnd.messages.empty());
  // The later entries no longer carry the sound tag, so only the first was written.
  EXPECT_EQ(hostile::ReadFolder(run.outDir), (hostile::Folder{{platform::FileNameKey("first.wav"), WaveOf(100, 1)}}));
}

// Reads 0 and 1 are the header and the index, 2 and 3 the first entry's header and samples; the
// cut comes before the second entry's header (read 4) or before its samples (read 5).
TEST(Faults, ArchiveTruncatedDuringTheParallelRunIsAReadFailure) {
  for (unsigned cutAt : {4u, 5u}) {
    Workspace run;
    std::unique_ptr<platform::InputFile> real = platform::OpenInputFile(run.archive, nullptr);
    ASSERT_TRUE(real);
    hostile::CountingFile file(*real);
    convert::ArchiveTable table = convert::ReadArchiveTable(file);
    ASSERT_EQ(table.rejection, convert::Rejection::kNone);
    file.beforeRead = [&](unsigned n) {
      if (n == cutAt) hostile::fs::resize_file(hostile::Native(run.archive), 32);
      return true;
    };
    hostile::fs::create_directories(hostile::Native(run.outDir));
    std::atomic<bool> stop{false};
    convert::ExtractProgress progress;
    convert::ExtractSummary summary = convert::ExtractEntries(file, table, run.outDir, 1, stop, &progress);
    EXPECT_TRUE(summary.failed) << cutAt;
    EXPECT_EQ(summary.failure.kind, platform::Failure::kReadFailed) << cutAt;
    EXPECT_EQ(summary.failedEntry, 1u) << cutAt;
    EXPECT_EQ(hostile::ReadFolder(run.outDir), (hostile::Folder{{platform::FileNameKey("first.wav"), WaveOf(100, 1)}}))
        << cutAt;
    EXPECT_TRUE(hostile::Temporaries(run.outDir).empty()) << cutAt;
  }
}

// Memory that runs out for the index block ends the run with the memory message, whatever the
// allocator would throw, and before anything is made.
TEST(Faults, MemoryThatRunsOutForTheIndexEndsTheWindowsRun) {
  if (!hostile::AllocationsTracked()) GTEST_SKIP() << "the sanitizer's allocator cannot be limited";
  testkit::ArchiveLayout longName;
  longName.entries = {{std::string(5000, 'n'), testkit::SoundEntryData(testkit::PatternBytes(10, 1))}};
  Workspace run;
  testkit::WriteBytes(run.archive, testkit::BuildArchive(longName));
  convert::ConversionFields fields = run.Fields();
  testkit::RecordingFrontEnd frontEnd;
  hostile::RefuseAllocationsFrom(4096);
  convert::ConversionResult result = convert::ConvertArchive(fields, frontEnd);
  hostile::RefuseAllocationsFrom(0);
  EXPECT_EQ(result, convert::kEnded);
  EXPECT_EQ(frontEnd.endCode, 1);
  EXPECT_EQ(frontEnd.messages, std::vector<std::string>{"メモリ確保できません！\n終了します。"});
  EXPECT_TRUE(testkit::ListFolder(run.appDir).empty());
}

// An entry larger than the memory left is no memory failure: its samples go to the file in
// pieces, in the window's run and with any number of workers.
TEST(Faults, EntriesLargerThanTheMemoryLeftAreWrittenByBothRuns) {
  if (!hostile::AllocationsTracked()) GTEST_SKIP() << "the sanitizer's allocator cannot be limited";
  const hostile::Folder all = {{platform::FileNameKey("first.wav"), WaveOf(100, 1)},
                               {platform::FileNameKey("big.wav"), WaveOf(kBigSamples, 2)},
                               {platform::FileNameKey("last.wav"), WaveOf(100, 3)}};
  {
    Workspace run;
    convert::ConversionFields fields = run.Fields();
    testkit::RecordingFrontEnd frontEnd;
    hostile::RefuseAllocationsFrom(32 * 1024);
    convert::ConversionResult result = convert::ConvertArchive(fields, frontEnd);
    hostile::RefuseAllocationsFrom(0);
    EXPECT_EQ(result, convert::kConverted);
    EXPECT_TRUE(frontEnd.messages.empty());
    EXPECT_EQ(hostile::ReadFolder(run.outDir), all);
  }
  for (unsigned workers : {1u, 3u}) {
    Workspace run;
    std::unique_ptr<platform::InputFile> file = platform::OpenInputFile(run.archive, nullptr);
    ASSERT_TRUE(file);
    convert::ArchiveTable table = convert::ReadArchiveTable(*file);
    hostile::fs::create_directories(hostile::Native(run.outDir));
    std::atomic<bool> stop{false};
    convert::ExtractProgress progress;
    hostile::RefuseAllocationsFrom(32 * 1024);
    convert::ExtractSummary summary = convert::ExtractEntries(*file, table, run.outDir, workers, stop, &progress);
    hostile::RefuseAllocationsFrom(0);
    EXPECT_FALSE(summary.failed) << workers << " workers";
    EXPECT_EQ(summary.filesWritten, 3u) << workers << " workers";
    EXPECT_EQ(hostile::ReadFolder(run.outDir), all) << workers << " workers";
  }
}

// The step both runs take each entry with reads an entry of another kind, or one that gives no
// file, no further than its header; a sound entry of up to kWholeEntryLimit bytes with one read of
// its samples, and a larger one, or any when the memory for its buffer is refused, in pieces.
TEST(Faults, EntriesAreReadToTheirHeaderWholeOrInPieces) {
  const Bytes other = [] {
    Bytes data = testkit::SoundEntryData(testkit::PatternBytes(kBigSamples, 4));
    data[4] = 'D';
    return data;
  }();
  const size_t overLimit = convert::kWholeEntryLimit - 56 + 1;
  const struct {
    const char* label;
    Bytes data;
    bool named;  // gives a file when it is a sound
    uint64_t bytesRead;
    bool written;
    uint64_t largestRead;
    bool memoryRefused;  // every allocation of 32 KiB or more
  } cases[] = {
      {"Sound", testkit::SoundEntryData(testkit::PatternBytes(kBigSamples, 2)), true, 56 + kBigSamples, true,
       kBigSamples, false},
      {"SoundWithoutItsBuffer", testkit::SoundEntryData(testkit::PatternBytes(kBigSamples, 2)), true,
       56 + kBigSamples, true, platform::kCopyPiece, true},
      {"SoundOverTheLimit", testkit::SoundEntryData(testkit::PatternBytes(overLimit, 3)), true, 56 + overLimit, true,
       platform::kCopyPiece, false},
      {"SoundWithoutAFileName", testkit::SoundEntryData(testkit::PatternBytes(kBigSamples, 2)), false, 56, false, 56,
       false},
      {"OtherKind", other, true, 56, false, 56, false},
      {"ShorterThanAHeader", Bytes(20, 7), true, 20, false, 20, false},
  };
  for (const auto& c : cases) {
    if (c.memoryRefused && !hostile::AllocationsTracked()) continue;
    testkit::ScratchFolder scratch;
    testkit::ArchiveLayout layout;
    layout.entries = {{"e", c.data}};
    testkit::MemoryFile memory(testkit::BuildArchive(layout));
    convert::ArchiveTable table = convert::ReadArchiveTable(memory);
    ASSERT_EQ(table.entries.size(), 1u) << c.label;
    hostile::CountingFile file(memory);
    convert::EntryStep step(file, table);
    const std::string path = c.named ? hostile::Join(scratch.path(), "e.wav") : std::string();
    if (c.memoryRefused) hostile::RefuseAllocationsFrom(32 * 1024);
    convert::EntryResult result = step.Run(table.entries[0], path);
    hostile::RefuseAllocationsFrom(0);
    EXPECT_EQ(result.kind, platform::Failure::kNone) << c.label << ": " << result.reason;
    EXPECT_EQ(result.written, c.written) << c.label;
    EXPECT_EQ(file.bytesAsked.load(), c.bytesRead) << c.label;
    EXPECT_EQ(file.largestRead.load(), c.largestRead) << c.label;
    EXPECT_EQ(testkit::ListFolder(scratch.path()).size(), c.written ? 1u : 0u) << c.label;
    if (c.written) {
      EXPECT_EQ(testkit::ReadBytes(hostile::Join(scratch.path(), "e.wav")),
                hostile::ModelWave(c.data.data(), static_cast<uint32_t>(c.data.size())))
          << c.label;
    }
  }
}

#ifndef _WIN32
TEST(Faults, FolderThatRefusesWritesEndsTheWindowsRun) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root, where permissions do not stop writes";
  Workspace run;
  hostile::fs::create_directories(hostile::Native(run.outDir));
  ASSERT_EQ(::chmod(run.outDir.c_str(), 0555), 0);
  convert::ConversionFields fields = run.Fields();
  testkit::RecordingFrontEnd frontEnd;
  EXPECT_EQ(convert::ConvertArchive(fields, frontEnd), convert::kEnded);
  EXPECT_EQ(frontEnd.endCode, 1);
  ASSERT_EQ(frontEnd.messages.size(), 1u);
  EXPECT_EQ(frontEnd.messages[0].rfind("ファイルオープンエラー！\n", 0), 0u);
  EXPECT_TRUE(testkit::ListFolder(run.outDir).empty());
}

// A full disk: a child process whose file size limit lets the small files through but not the
// big one. SIGXFSZ is ignored, so the write fails with EFBIG as on a full disk.
TEST(Faults, FullDiskEndsTheWindowsRunWithWholeFilesOnly) {
  Workspace run;
  Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  run.PlaceEarlier("big.wav", earlier);
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16 * 1024, 16 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    convert::ConversionFields fields = run.Fields();
    testkit::RecordingFrontEnd frontEnd;
    convert::ConversionResult result = convert::ConvertArchive(fields, frontEnd);
    std::string report = std::to_string(result) + "\n" + std::to_string(frontEnd.endCode) + "\n";
    for (const auto& message : frontEnd.messages) report += message + "\x1E";
    ssize_t ignored = ::write(channel[1], report.data(), report.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string report;
  char chunk[512];
  for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;) report.append(chunk, static_cast<size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string bigPath = hostile::Join(run.outDir, "big.wav");
  EXPECT_EQ(report, std::to_string(convert::kEnded) + "\n1\nファイル書き込みエラー！\n" + bigPath + "\n終了します。\x1E");
  EXPECT_EQ(hostile::ReadFolder(run.outDir), (hostile::Folder{{"first.wav", WaveOf(100, 1)}, {"big.wav", earlier}}));
}

TEST(Faults, FullDiskFailsTheParallelRunWithWholeFilesOnly) {
  Workspace run;
  Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  run.PlaceEarlier("big.wav", earlier);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16 * 1024, 16 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    testkit::MemoryFile file(run.bytes);
    convert::ArchiveTable table = convert::ReadArchiveTable(file);
    std::atomic<bool> stop{false};
    convert::ExtractProgress progress;
    convert::ExtractSummary summary = convert::ExtractEntries(file, table, run.outDir, 3, stop, &progress);
    bool expected = summary.failed && (summary.failure.kind != platform::Failure::kReadFailed) && summary.failedEntry == 1 &&
                    summary.failure.kind == platform::Failure::kWriteFailed;
    ::_exit(expected ? 0 : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure was not reported as a write failure of entry 1";
  hostile::Folder found = hostile::ReadFolder(run.outDir);
  EXPECT_EQ(found["big.wav"], earlier);
  EXPECT_TRUE(hostile::Temporaries(run.outDir).empty());
  // With three workers "first" and "last" may or may not be done when "big" fails; each is whole.
  for (const auto& [name, contents] : found) {
    if (name == "first.wav") {
      EXPECT_EQ(contents, WaveOf(100, 1));
    } else if (name == "last.wav") {
      EXPECT_EQ(contents, WaveOf(100, 3));
    } else {
      EXPECT_EQ(name, "big.wav");
    }
  }
}

// Replaced by a rename: the open archive is still the one recognised, and converts whole.
TEST(Faults, ArchiveReplacedByRenameDuringTheWindowsRunConvertsTheOriginal) {
  Workspace run;
  convert::ConversionFields fields = run.Fields();
  testkit::RecordingFrontEnd frontEnd;
  std::string other = hostile::Join(run.scratch.path(), "other.kva");
  frontEnd.onProcessMessages = [&](int n) {
    if (n != 1) return;
    testkit::WriteBytes(other, Bytes(10, 0));
    hostile::fs::rename(hostile::Native(other), hostile::Native(run.archive));
  };
  EXPECT_EQ(convert::ConvertArchive(fields, frontEnd), convert::kConverted);
  EXPECT_TRUE(frontEnd.messages.empty());
  EXPECT_EQ(hostile::ReadFolder(run.outDir),
            (hostile::Folder{{"first.wav", WaveOf(100, 1)}, {"big.wav", WaveOf(kBigSamples, 2)}, {"last.wav", WaveOf(100, 3)}}));
}
#endif

}  // namespace
