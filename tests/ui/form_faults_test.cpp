// Faults of the machine during a batch of the real form: what the user sees, the exit status,
// and what stays on disk. A file where the output folder should be is in form_test.cpp.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>

#include "tests/ui/form_fixture.h"

namespace formtest {
namespace {

using testkit::ArchiveLayout;
using testkit::Bytes;

// In a child process: one batch of `archive` while files may not grow past 16 KiB, the window's
// log on stderr, and the program's exit code as the child's.
void RunOnAFullDisk(const std::string& programFolder, const std::string& archive) {
  ui::headless::Reset();
  ui::headless::SetModulePath(programFolder + "MiruWav.exe");
  ui::headless::AnswerDialog(ui::headless::Choose({archive}));
  ui::headless::Click(kStartButtonId);
  // Writes past the limit fail with EFBIG instead of raising SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{16 * 1024, 16 * 1024};
  setrlimit(RLIMIT_FSIZE, &limit);
  RunProgram();
  for (const std::string& line : ui::headless::Log()) std::fprintf(stderr, "%s\n", line.c_str());
  std::exit(ui::headless::ExitCode().value_or(0));
}

TEST(FormFaultsDeathTest, FullDiskEndsTheProcessAndKeepsEveryFileWhole) {
  testkit::ScratchFolder program, input;
  Bytes small = testkit::PatternBytes(100, 1), big = testkit::PatternBytes(64 * 1024, 2);
  ArchiveLayout layout;
  layout.entries = {{"first", testkit::SoundEntryData(small)},
                    {"big", testkit::SoundEntryData(big)},
                    {"last", testkit::SoundEntryData(small)}};
  std::string archive = input.path() + "disk.kva";
  testkit::WriteBytes(archive, testkit::BuildArchive(layout));
  // An earlier output of the same name, which must survive the failed write.
  std::filesystem::create_directory(program.path() + "disk");
  testkit::WriteBytes(program.path() + "disk/big.wav", Bytes{9, 9, 9});

  EXPECT_EXIT(RunOnAFullDisk(program.path(), archive), testing::ExitedWithCode(1),
              "ファイル書き込みエラー！\n" + program.path() + "disk/big.wav\n終了します。");

  EXPECT_EQ(testkit::ListFolder(program.path() + "disk"), (Lines{"big.wav", "first.wav"}));
  EXPECT_EQ(testkit::ReadBytes(program.path() + "disk/big.wav"), (Bytes{9, 9, 9}));
  EXPECT_EQ(testkit::ReadBytes(program.path() + "disk/first.wav"), testkit::ExpectedWave(small));
}

TEST_F(FormTest, ArchiveCutDuringItsRunIsReportedAndTheBatchGoesOn) {
  Bytes bytes = testkit::SoundArchive({"a", "b", "c"}, 64);
  std::string cut = Input("cut.kva", bytes);
  std::string next = Input("next.kva", testkit::SoundArchive({"x"}, 8));
  // Someone truncates the archive while its second entry is due.
  ui::headless::RunDuringProcessMessages(2, [&] { testkit::WriteBytes(cut, Bytes(bytes.begin(), bytes.begin() + 40)); });
  ui::headless::AnswerDialog(ui::headless::Choose({cut, next}));
  ui::headless::Click(kStartButtonId);
  RunProgram();

  EXPECT_EQ(Only({"box"}), (Lines{Box("ファイル読み込みエラー！\n" + cut), Box("変換終了しました。")}));
  EXPECT_EQ(testkit::ListFolder(program.path() + "cut"), (Lines{"a.wav"}));
  EXPECT_EQ(testkit::ReadBytes(program.path() + "cut/a.wav"), testkit::ExpectedWave(testkit::PatternBytes(64, 0)));
  EXPECT_EQ(testkit::ListFolder(program.path() + "next"), (Lines{"x.wav"}));
  EXPECT_FALSE(ui::headless::ExitCode().has_value());
  ExpectIdle();
}

// Anything thrown during a batch, not only the window layer's own failures: the window goes
// back to idle, the failure box shows it, and the next batch runs.
struct ThrownCase {
  const char* label;
  std::function<void()> raise;
  std::string shown;
};

// A case prints as its name, in test output and failure messages alike.
void PrintTo(const ThrownCase& c, std::ostream* os) { *os << c.label; }

class FailureDuringABatch : public FormTest, public testing::WithParamInterface<ThrownCase> {};

TEST_P(FailureDuringABatch, LeavesTheWindowIdleAndShowsIt) {
  std::string one = Input("one.kva", testkit::SoundArchive({"a", "b"}, 8));
  std::string two = Input("two.kva", testkit::SoundArchive({"c"}, 8));
  // Raised while the second entry of one.kva is due.
  ui::headless::RunDuringProcessMessages(2, GetParam().raise);
  ui::headless::AnswerDialog(ui::headless::Choose({one, two}));
  ui::headless::Click(kStartButtonId);
  ui::headless::AnswerDialog(ui::headless::Choose({two}));
  ui::headless::Click(kStartButtonId);
  EXPECT_EQ(RunProgram(), 0);

  std::string idle = "text 101 " + kIdle;
  EXPECT_EQ(Only({"text 101", "enabled", "failure", "box", "beep"}),
            (Lines{"enabled 102 0", "text 101 " + kConverting, "enabled 103 1", "text 101 " + kConverting + "one.kva",
                   "enabled 103 0", idle, "enabled 102 1", "failure " + kTitle + "|" + GetParam().shown,
                   "enabled 102 0", "text 101 " + kConverting, "enabled 103 1", "text 101 " + kConverting + "two.kva",
                   "beep 48", Box("変換終了しました。"), "enabled 103 0", idle, "enabled 102 1"}));
  ExpectIdle();
  EXPECT_EQ(testkit::ListFolder(program.path() + "one"), (Lines{"a.wav"}));
  EXPECT_EQ(testkit::ListFolder(program.path() + "two"), (Lines{"c.wav"}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureDuringABatch,
    testing::Values(ThrownCase{"LengthError", [] { throw std::length_error("vector too long"); }, "vector too long."},
                    ThrownCase{"OutOfMemory", [] { throw std::bad_alloc(); }, std::string(std::bad_alloc().what()) + "."},
                    ThrownCase{"NotAStdException", [] { throw 42; }, "Unknown failure."}),
    [](const testing::TestParamInfo<ThrownCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace formtest
