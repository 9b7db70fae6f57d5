// The batch of StartButtonClick on the headless window: the order of status texts, progress
// values, beeps and boxes, the files written, stop, cancel, close and the ends of the process.
#include <gtest/gtest.h>

#include "tests/ui/form_fixture.h"
#include "ui/dialogs.h"
#include "ui/registry.h"

namespace formtest {
namespace {

using testkit::Bytes;

// Says what BatchTest puts on disk for a chosen path: a real two-entry archive, 64 bytes of 'x',
// or nothing at all. A missing file is still handed to the dialog, so the batch meets a path that
// cannot be opened.
enum class Kind { kGood, kNotArchive, kMissing };

// The name serves twice: as the file name in the input folder and, cut at its first dot, as the
// output folder looked for under the program folder. Names in one case must therefore differ
// before the dot.
struct File {
  std::string name;
  Kind kind;
};

struct BatchCase {
  // Also becomes the GoogleTest parameter name, so it has to be unique within the suite and hold
  // nothing but letters, digits and underscores.
  const char* title;
  std::vector<File> files;
  Lines expected;  // status texts, archive bar positions, beeps and boxes, in order
};

// Status lines of the label and the archive bar, with the batch's own steps around them.
std::string Text(const std::string& text) { return "text 101 " + text; }
std::string ArcPosition(int position) { return "position 105 " + std::to_string(position); }
const std::string kBeep = "beep 48";

// A case prints as its name, in test output and failure messages alike.
void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.title; }

class BatchTest : public FormTest, public testing::WithParamInterface<BatchCase> {};

// Writes the files of the case, scripts the dialog answer and the press, then compares the
// filtered log and the output folders. The answer and the press are set up before RunProgram
// because the whole batch happens inside that call.
TEST_P(BatchTest, ConvertsEachFileAndReportsTheLast) {
  const BatchCase& batch = GetParam();
  std::vector<std::string> paths;
  for (const File& file : batch.files) {
    std::string path = input.path() + file.name;
    // The second entry carries an extension to show that it is replaced and not kept: se02.dat
    // must come out as se02.wav. Its expected sound below is PatternBytes(32, 1), where 1 is the
    // entry's index in the archive.
    if (file.kind == Kind::kGood) Input(file.name, testkit::SoundArchive({"se01", "se02.dat"}, 32));
    if (file.kind == Kind::kNotArchive) Input(file.name, Bytes(64, 'x'));
    paths.push_back(path);
  }
  ui::headless::AnswerDialog(ui::headless::Choose(paths));
  ui::headless::Click(kStartButtonId);

  EXPECT_EQ(RunProgram(), 0);

  // A copy, since the parameter is const and the placeholders can be filled in only once the
  // scratch paths are known.
  std::vector<std::string> expected = batch.expected;
  for (std::string& line : expected) {
    // "@n" in a case stands for the n-th chosen path.
    size_t at = line.find('@');
    // Everything from '@' on is replaced, so a placeholder must end its line. The index counts
    // from zero: in GoodThenMissing, "@1" becomes paths[1], the path of gone.kva.
    if (at != std::string::npos) line = line.substr(0, at) + paths[std::stoul(line.substr(at + 1))];
  }
  // "failure" is in the filter although no case expects such a line, so that an unexpected failure
  // breaks the comparison. Changes of the entry bar and of the buttons are left out here.
  EXPECT_EQ(Only({"text 101", "position 105", "range 105", "beep", "box", "failure"}), expected);
  ExpectIdle();
  // RunProgram returning 0 is not enough: an empty exit code shows that the process was not ended
  // from within the batch.
  EXPECT_FALSE(ui::headless::ExitCode().has_value());
  for (const File& file : batch.files) {
    std::string base = file.name.substr(0, file.name.find('.'));
    if (file.kind == Kind::kGood) {
      EXPECT_EQ(testkit::ListFolder(program.path() + base), (Lines{"se01.wav", "se02.wav"})) << file.name;
      EXPECT_EQ(testkit::ReadBytes(program.path() + base + "/se02.wav"),
                testkit::ExpectedWave(testkit::PatternBytes(32, 1)));
    } else {
      // A file that yields no entries must not leave even an empty output folder behind.
      EXPECT_FALSE(testkit::Exists(program.path() + base)) << file.name;
    }
  }
}

// The archive bar advances for failed files too, so it ends at the number of chosen files. In
// MiddleNotArchive, two.kva adds no status text, which is why positions 1 and 2 follow each other
// directly. The closing box depends on the last file alone: MissingThenGood ends with it, while
// GoodThenMissing, with the same two kinds in reverse, ends with just the beep. A missing file
// shows its error box before the bar moves.
INSTANTIATE_TEST_SUITE_P(
    Batches, BatchTest,
    testing::Values(
        BatchCase{"MiddleNotArchive",
                  {{"one.kva", Kind::kGood}, {"two.kva", Kind::kNotArchive}, {"three.kva", Kind::kGood}},
                  {Text(kConverting), "range 105 0 3", ArcPosition(0), Text(kConverting + "one.kva"),
                   ArcPosition(1), ArcPosition(2), Text(kConverting + "three.kva"), ArcPosition(3), kBeep,
                   Box("変換終了しました。"), Text(kIdle)}},
        BatchCase{"LastNotArchive",
                  {{"one.kva", Kind::kGood}, {"two.kva", Kind::kNotArchive}},
                  {Text(kConverting), "range 105 0 2", ArcPosition(0), Text(kConverting + "one.kva"),
                   ArcPosition(1), ArcPosition(2), kBeep, Text(kIdle)}},
        BatchCase{"OnlyNotArchive",
                  {{"two.kva", Kind::kNotArchive}},
                  {Text(kConverting), "range 105 0 1", ArcPosition(0), ArcPosition(1), kBeep, Text(kIdle)}},
        BatchCase{"MissingThenGood",
                  {{"gone.kva", Kind::kMissing}, {"one.kva", Kind::kGood}},
                  {Text(kConverting), "range 105 0 2", ArcPosition(0), Box("ファイルオープンエラー！\n@0"),
                   ArcPosition(1), Text(kConverting + "one.kva"), ArcPosition(2), kBeep,
                   Box("変換終了しました。"), Text(kIdle)}},
        BatchCase{"GoodThenMissing",
                  {{"one.kva", Kind::kGood}, {"gone.kva", Kind::kMissing}},
                  {Text(kConverting), "range 105 0 2", ArcPosition(0), Text(kConverting + "one.kva"),
                   ArcPosition(1), Box("ファイルオープンエラー！\n@1"), ArcPosition(2), kBeep, Text(kIdle)}}),
    [](const testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.title); });

// For one.kva the bar drops to range 0 0 and position 0, gets range 0 3, then steps through 1, 2
// and 3. The last position is logged twice because it is set once more at the end, even though the
// value is unchanged; two.kva with its single entry gives 1 and 1 in the same way.
TEST_F(FormTest, EntryBarIsResetForEachArchiveAndEndsAtItsCount) {
  std::string one = Input("one.kva", testkit::SoundArchive({"a", "b", "c"}, 8));
  std::string two = Input("two.kva", testkit::SoundArchive({"d"}, 8));
  ui::headless::AnswerDialog(ui::headless::Choose({one, two}));
  ui::headless::Click(kStartButtonId);
  RunProgram();
  EXPECT_EQ(Only({"range 104", "position 104"}),
            (Lines{"range 104 0 0", "position 104 0", "range 104 0 3", "position 104 1", "position 104 2",
                   "position 104 3", "position 104 3", "range 104 0 0", "position 104 0", "range 104 0 1",
                   "position 104 1", "position 104 1"}));
}

// Uses Start, which creates the form without running the loop, so these are the values before any
// press has been handled. The 0 to 100 range of both bars is replaced as soon as a batch runs.
TEST_F(FormTest, StartsIdleWithTheResourceTextsAndTheProgramFolder) {
  TForm1* form = Start();
  EXPECT_EQ(form->Caption(), "「ミルフェ」音声変換プログラム");
  EXPECT_EQ(form->appDir, program.path());
  EXPECT_EQ(form->arcName, "");
  EXPECT_EQ(form->outDir, "");
  EXPECT_FALSE(form->stopFlag);
  EXPECT_EQ(form->entryNo, 0u);
  EXPECT_EQ(form->StartButton.Caption(), "変換");
  EXPECT_EQ(form->StopButton.Caption(), "中止");
  for (ui::TProgressBar* bar : {&form->fileProgressBar, &form->arcProgressBar}) {
    EXPECT_EQ(bar->Min(), 0);
    EXPECT_EQ(bar->Max(), 100);
    EXPECT_EQ(bar->Position(), 0);
  }
  ExpectIdle();
  EXPECT_EQ(ui::Application().Title(), kTitle);
}

TEST_F(FormTest, AsksTheDialogForArchivesInTheGameDataFolder) {
  ui::headless::SetRegistryValue(kGameKey, "InstallDir", ui::kRegSz, "C:\\Game");
  ui::headless::Click(kStartButtonId);
  RunProgram();
  // Must stop the test on failure, because the next line indexes the first request.
  ASSERT_EQ(ui::headless::DialogRequests().size(), 1u);
  const ui::headless::DialogRequest& request = ui::headless::DialogRequests()[0];
  EXPECT_EQ(request.filter, "ミルフェ(*.kva)|*.KVA|All files (*.*)|*.*");
  EXPECT_EQ(request.filterIndex, 1);
  EXPECT_EQ(request.options, unsigned{ui::ofHideReadOnly | ui::ofPathMustExist | ui::ofFileMustExist |
                                      ui::ofAllowMultiSelect | ui::ofEnableSizing});
  EXPECT_EQ(request.initialDir, "C:\\Game\\Miru\\Data\\");
}

// GetDataDir appends the data sub-path to the stored value as it is, and leaves the caller's
// text alone when the value is missing.
struct DataDirCase {
  const char* title;
  // Kept apart from valuePresent to tell a key that exists without the value from a key that does
  // not exist. Both have to give the same result.
  bool keyPresent;
  bool valuePresent;
  std::string value;
  bool found;
  std::string path;  // what the caller's text holds afterwards
};

// A non-empty marker, so that a lookup which fails but clears the caller's text is caught; an
// empty starting text would hide that.
const std::string kUntouched = "untouched";

// A case prints as its name, in test output and failure messages alike.
void PrintTo(const DataDirCase& c, std::ostream* os) { *os << c.title; }

class DataDirTest : public FormTest, public testing::WithParamInterface<DataDirCase> {};

// The data folder appended to the install folder.
TEST_P(DataDirTest, AppendsDataToInstallFolder) {
  const DataDirCase& lookup = GetParam();
  if (lookup.keyPresent) ui::headless::AddRegistryKey(kGameKey);
  if (lookup.valuePresent) ui::headless::SetRegistryValue(kGameKey, "InstallDir", ui::kRegSz, lookup.value);
  TForm1* form = Start();

  std::string path = kUntouched;
  EXPECT_EQ(form->GetDataDir(path), lookup.found);
  EXPECT_EQ(path, lookup.path);
  // One key is opened per lookup, and the attempt is logged even when the key is absent.
  EXPECT_EQ(Only({"regopen"}), (Lines{"regopen " + kGameKey}));
}

// The sub-path starts with its own backslash and is joined without any check: "C:\Game\" plus
// "\Miru\Data\" gives two backslashes in the middle. An empty value still counts as found and
// yields the bare sub-path; a missing value or key returns false.
INSTANTIATE_TEST_SUITE_P(
    Lookups, DataDirTest,
    testing::Values(DataDirCase{"TrailingBackslashDoubles", true, true, "C:\\Game\\", true,
                                "C:\\Game\\\\Miru\\Data\\"},
                    DataDirCase{"EmptyValue", true, true, "", true, "\\Miru\\Data\\"},
                    DataDirCase{"ValueAbsent", true, false, "", false, kUntouched},
                    DataDirCase{"KeyAbsent", false, false, "", false, kUntouched}),
    [](const testing::TestParamInfo<DataDirCase>& info) { return std::string(info.param.title); });

// Cancelled or failed (a selection too large for the dialog's buffer), the dialog leaves the
// window as it was: nothing converted, no beep, no box.
TEST_F(FormTest, CancelledOrFailedDialogLeavesTheWindowIdle) {
  // Two answers and two presses are queued before the loop starts, and the log below shows them
  // used up in pairs. The second dialog opening proves that the start button was enabled again
  // after the cancel. The stop button, 103, does not appear because converting never began.
  for (ui::headless::DialogAnswer answer : {ui::headless::Cancel(), ui::headless::Fail()}) {
    ui::headless::AnswerDialog(answer);
    ui::headless::Click(kStartButtonId);
  }
  RunProgram();
  EXPECT_EQ(Only({"enabled", "dialog", "text", "beep", "box", "position", "range"}),
            (Lines{"enabled 102 0", "dialog", "enabled 102 1", "enabled 102 0", "dialog", "enabled 102 1"}));
  ExpectIdle();
  // No registry value is set in this test, so the dialog gets no starting folder.
  EXPECT_TRUE(ui::headless::DialogRequests()[0].initialDir.empty());
}

TEST_F(FormTest, StopDuringTheFirstOfThreeEndsTheBatch) {
  std::vector<std::string> paths;
  for (const char* name : {"one.kva", "two.kva", "three.kva"}) {
    paths.push_back(Input(name, testkit::SoundArchive({"a", "b", "c"}, 8)));
  }
  ui::headless::AnswerDialog(ui::headless::Choose(paths));
  ui::headless::Click(kStartButtonId);
  // The second processing of messages comes after the first entry was written.
  ui::headless::ClickDuringProcessMessages(2, kStopButtonId);
  // Start and Run take the place of RunProgram so that the form can still be inspected after the
  // loop, here for stopFlag.
  TForm1* form = Start();
  ui::Application().Run();

  EXPECT_EQ(Only({"text 101", "position 105", "beep", "box"}),
            (Lines{Text(kConverting), ArcPosition(0), Text(kConverting + "one.kva"), kBeep,
                   Box("変換中止しました。"), Text(kIdle)}));
  // The count stays at 2, so no further entry came due after the press. The archive bar stays at 0
  // because an interrupted archive is not counted as done.
  EXPECT_EQ(ui::headless::ProcessMessagesCalls(), 2);
  EXPECT_EQ(ui::headless::Control(kArcProgressBarId)->position, 0);
  EXPECT_EQ(testkit::ListFolder(program.path() + "one"), (Lines{"a.wav"}));
  EXPECT_FALSE(testkit::Exists(program.path() + "two"));
  EXPECT_FALSE(testkit::Exists(program.path() + "three"));
  // The flag is still set after the batch has ended; going back to idle does not clear it.
  EXPECT_TRUE(form->stopFlag);
  ExpectIdle();
}

TEST_F(FormTest, StopWhileIdleOrDisabledDoesNothing) {
  // The stop button is disabled while idle: its press is not delivered.
  ui::headless::Click(kStopButtonId);
  TForm1* form = Start();
  ui::Application().Run();
  EXPECT_FALSE(form->stopFlag);
  EXPECT_TRUE(Only({"enabled", "text", "box", "beep"}).empty());
}

TEST_F(FormTest, WrongRegistryTypeShowsTheFailureAndSkipsTheDialog) {
  // The length is given explicitly because the bytes contain zeros: built from the literal alone,
  // the string would end after its first byte.
  ui::headless::SetRegistryValue(kGameKey, "InstallDir", ui::kRegDword, std::string("\x01\0\0\0", 4));
  ui::headless::Click(kStartButtonId);
  EXPECT_EQ(RunProgram(), 0);
  // The order matters: the idle state is restored before the failure is shown. There is no
  // "enabled 103 1", as the lookup fails before converting begins.
  EXPECT_EQ(Only({"enabled", "text", "dialog", "failure", "box", "regopen"}),
            (Lines{"enabled 102 0", "regopen " + kGameKey, "enabled 103 0", Text(kIdle),
                   "enabled 102 1", "failure " + kTitle + "|'InstallDir' のデータ型が不正です."}));
  ExpectIdle();
  EXPECT_TRUE(ui::headless::DialogRequests().empty());
}

TEST_F(FormTest, ClosingDuringABatchLetsItFinishThenEnds) {
  std::vector<std::string> paths;
  for (const char* name : {"one.kva", "two.kva", "three.kva"}) {
    paths.push_back(Input(name, testkit::SoundArchive({"a", "b"}, 8)));
  }
  ui::headless::AnswerDialog(ui::headless::Choose(paths));
  ui::headless::Click(kStartButtonId);
  // Queued after the batch: never delivered, as the loop ends once the handler returns.
  ui::headless::Click(kStartButtonId);
  // The close arrives at the first processing of messages, while one.kva is running, yet all three
  // archives must be completed. The closing box is still logged, marked as closed at once, and the
  // single "dialog" line shows that the second press was dropped.
  ui::headless::CloseDuringProcessMessages(1);

  EXPECT_EQ(RunProgram(), 0);

  EXPECT_EQ(Only({"text 101", "position 105", "beep", "box", "dialog"}),
            (Lines{"dialog", Text(kConverting), ArcPosition(0), Text(kConverting + "one.kva"), ArcPosition(1),
                   Text(kConverting + "two.kva"), ArcPosition(2), Text(kConverting + "three.kva"),
                   ArcPosition(3), kBeep, Box("変換終了しました。") + " (closed at once)", Text(kIdle)}));
  EXPECT_TRUE(ui::Application().Terminated());
  EXPECT_FALSE(ui::headless::ExitCode().has_value());
  for (const char* base : {"one", "two", "three"}) {
    EXPECT_EQ(testkit::ListFolder(program.path() + base), (Lines{"a.wav", "b.wav"})) << base;
  }
}

// The close is queued ahead of the press, so the loop ends first and the press must not open a
// dialog.
TEST_F(FormTest, ClosingWhileIdleEndsTheLoop) {
  ui::headless::Close();
  ui::headless::Click(kStartButtonId);
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_TRUE(ui::Application().Terminated());
  EXPECT_TRUE(ui::headless::DialogRequests().empty());
}

TEST_F(FormTest, OutputFileThatCannotBeCreatedEndsTheProcess) {
  std::string one = Input("one.kva", testkit::SoundArchive({"a", "b"}, 8));
  std::string two = Input("two.kva", testkit::SoundArchive({"c"}, 8));
  // A file where the output folder should be: the folder cannot be made, nor files in it.
  testkit::WriteBytes(program.path() + "one", Bytes{1, 2, 3});
  ui::headless::AnswerDialog(ui::headless::Choose({one, two}));
  ui::headless::Click(kStartButtonId);
  RunProgram();

  // The box is the last thing shown before the end (the taskbar button's changes aside).
  Lines log = Only({"box", "exit", "text", "enabled", "position", "range", "beep"});
  // Guards the index below: with fewer than two lines, size() - 2 would wrap around, as it is
  // unsigned.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2],
            Box("ファイルオープンエラー！\n" + program.path() + "one/a.wav\n終了します。"));
  EXPECT_EQ(log.back(), "exit 1");
  EXPECT_EQ(ui::headless::ExitCode(), 1);
  // The failure on the first output file ends the whole batch, so two.kva is not reached, unlike
  // an input that cannot be opened, after which the batch goes on.
  EXPECT_FALSE(testkit::Exists(program.path() + "two"));
  // The process ended in the converting state.
  EXPECT_TRUE(ui::headless::Control(kStopButtonId)->enabled);
  // The file that blocked the folder must keep its three bytes.
  EXPECT_EQ(testkit::ReadBytes(program.path() + "one"), (Bytes{1, 2, 3}));
}

TEST_F(FormTest, AmpersandInAnArchiveNameReachesTheLabelUnchanged) {
  std::string path = Input("a&b.kva", testkit::SoundArchive({"x"}, 8));
  ui::headless::AnswerDialog(ui::headless::Choose({path}));
  ui::headless::Click(kStartButtonId);
  RunProgram();
  // The prefix ends in "a" to skip the plain converting text and the idle text, leaving the
  // archive's line. Window labels commonly treat '&' as a shortcut mark, so a doubled or dropped
  // one would show up here.
  EXPECT_EQ(Only({"text 101 " + kConverting + "a"}), (Lines{Text(kConverting + "a&b.kva")}));
}

}  // namespace
}  // namespace formtest
