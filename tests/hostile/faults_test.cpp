// Faults of the machine during the window's run and the parallel extraction: a file where the
// output folder should be, a folder that refuses writes, a full disk, memory that runs out, and
// the archive cut short or rewritten between recognition and extraction. Each must be seen by the user, leave no
// partial file or temporary, and leave earlier files and the files written before it whole.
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
#include "convert/extract.h"
#include "tests/hostile/allocation_tracker.h"
#include "tests/hostile/hostile_support.h"
#include "tests/hostile/counting_file.h"
#include "tests/support/memory_file.h"
#include "tests/support/archive_builder.h"

namespace {

using hostile::Bytes;

const size_t kBigSamples = 64 * 1024;

// "first" (small), "big" (64 KiB), "last" (small): a size limit between them fails "big".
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

TEST(Faults, FileWhereTheOutputFolderShouldBeFailsTheParallelRun) {
  Workspace run;
  testkit::WriteBytes(run.outDir, {'f', 'i', 'l', 'e'});
  testkit::MemoryFile file(run.bytes);
  testkit::MemoryFile memory(run.bytes);
  convert::ArchiveTable table = convert::ReadArchiveTable(memory);
  std::atomic<bool> stop{false};
  convert::ExtractProgress progress;
  convert::ExtractSummary summary = convert::ExtractEntries(file, table, run.outDir, 2, stop, &progress);
  EXPECT_TRUE(summary.failed);
  EXPECT_NE(summary.failure.kind, platform::Failure::kReadFailed);
  EXPECT_EQ(summary.failure.kind, platform::Failure::kCreateFailed);
  EXPECT_EQ(summary.filesWritten, 0u);
  EXPECT_EQ(testkit::ReadBytes(run.outDir), (Bytes{'f', 'i', 'l', 'e'}));
}

// The archive shrinks to its header between recognition and the second entry's read.
TEST(Faults, ArchiveTruncatedDuringTheWindowsRunIsAReadError) {
  Workspace run;
  run.PlaceEarlier("big.wav", {'o', 'l', 'd'});
  convert::ConversionFields fields = run.Fields();
  testkit::RecordingFrontEnd frontEnd;
  frontEnd.onProcessMessages = [&](int n) {
    if (n == 1) hostile::fs::resize_file(hostile::Native(run.archive), 32);
  };
  EXPECT_EQ(convert::ConvertArchive(fields, frontEnd), convert::kNotConverted);
  ASSERT_EQ(frontEnd.messages.size(), 1u);
  EXPECT_EQ(frontEnd.messages[0], "ファイル読み込みエラー！\n" + run.archive);
  EXPECT_EQ(frontEnd.endCode, -1);
  EXPECT_EQ(hostile::ReadFolder(run.outDir),
            (hostile::Folder{{platform::FileNameKey("first.wav"), WaveOf(100, 1)},
                             {platform::FileNameKey("big.wav"), Bytes{'o', 'l', 'd'}}}));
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

TEST(Faults, ArchiveTruncatedDuringTheParallelRunIsAReadFailure) {
  Workspace run;
  std::unique_ptr<platform::InputFile> real = platform::OpenInputFile(run.archive, nullptr);
  ASSERT_TRUE(real);
  hostile::CountingFile file(*real);
  convert::ArchiveTable table = convert::ReadArchiveTable(file);
  ASSERT_EQ(table.rejection, convert::Rejection::kNone);
  file.beforeRead = [&](unsigned n) {
    // Reads 0 and 1 were the header and the index; the cut comes before the second entry.
    if (n == 3) hostile::fs::resize_file(hostile::Native(run.archive), 32);
    return true;
  };
  hostile::fs::create_directories(hostile::Native(run.outDir));
  std::atomic<bool> stop{false};
  convert::ExtractProgress progress;
  convert::ExtractSummary summary = convert::ExtractEntries(file, table, run.outDir, 1, stop, &progress);
  EXPECT_TRUE(summary.failed);
  EXPECT_EQ(summary.failure.kind, platform::Failure::kReadFailed);
  EXPECT_EQ(summary.failedEntry, 1u);
  EXPECT_EQ(hostile::ReadFolder(run.outDir), (hostile::Folder{{platform::FileNameKey("first.wav"), WaveOf(100, 1)}}));
}

// Memory that runs out for the index block or for an entry's buffer ends the run with the
// memory message, whatever the allocator would throw; what was written before stays whole.
TEST(Faults, MemoryThatRunsOutEndsTheWindowsRun) {
  if (!hostile::AllocationsTracked()) GTEST_SKIP() << "the sanitizer's allocator cannot be limited";
  testkit::ArchiveLayout longName;
  longName.entries = {{std::string(5000, 'n'), testkit::SoundEntryData(testkit::PatternBytes(10, 1))}};
  struct MemoryCase {
    const char* label;
    Bytes archive;
    size_t refusedFrom;
    std::vector<std::string> folder;  // what the program folder holds afterwards
  };
  const MemoryCase cases[] = {{"IndexBlock", testkit::BuildArchive(longName), 4096, {}},
                              {"EntryBuffer", ThreeEntries(), 32 * 1024, {"a"}}};
  for (const MemoryCase& c : cases) {
    Workspace run;
    testkit::WriteBytes(run.archive, c.archive);
    convert::ConversionFields fields = run.Fields();
    testkit::RecordingFrontEnd frontEnd;
    hostile::RefuseAllocationsFrom(c.refusedFrom);
    convert::ConversionResult result = convert::ConvertArchive(fields, frontEnd);
    hostile::RefuseAllocationsFrom(0);
    EXPECT_EQ(result, convert::kEnded) << c.label;
    EXPECT_EQ(frontEnd.endCode, 1) << c.label;
    EXPECT_EQ(frontEnd.messages, std::vector<std::string>{"メモリ確保できません！\n終了します。"}) << c.label;
    EXPECT_EQ(testkit::ListFolder(run.appDir), c.folder) << c.label;
    if (!c.folder.empty()) {
      EXPECT_EQ(hostile::ReadFolder(run.outDir), (hostile::Folder{{platform::FileNameKey("first.wav"), WaveOf(100, 1)}}))
          << c.label;
    }
  }
}

// The parallel run names a buffer that cannot be had as memory, not as a read of the archive.
TEST(Faults, MemoryThatRunsOutFailsTheParallelRunAsMemory) {
  if (!hostile::AllocationsTracked()) GTEST_SKIP() << "the sanitizer's allocator cannot be limited";
  Workspace run;
  testkit::MemoryFile file(run.bytes);
  convert::ArchiveTable table = convert::ReadArchiveTable(file);
  hostile::fs::create_directories(hostile::Native(run.outDir));
  std::atomic<bool> stop{false};
  convert::ExtractProgress progress;
  hostile::RefuseAllocationsFrom(32 * 1024);
  convert::ExtractSummary summary = convert::ExtractEntries(file, table, run.outDir, 1, stop, &progress);
  hostile::RefuseAllocationsFrom(0);
  EXPECT_TRUE(summary.failed);
  EXPECT_EQ(summary.failure.kind, platform::Failure::kOutOfMemory);
  EXPECT_EQ(summary.failedEntry, 1u);
  EXPECT_EQ(hostile::ReadFolder(run.outDir), (hostile::Folder{{platform::FileNameKey("first.wav"), WaveOf(100, 1)}}));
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
