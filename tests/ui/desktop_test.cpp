// Paths dropped on the window or given to the program, the taskbar button through a batch, and
// the pace at which the progress bars are drawn, on the headless window.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/ui/form_fixture.h"
#include "ui/pacing.h"
#include "ui/registry.h"

namespace formtest {
namespace {

using testkit::Bytes;

std::string Text(const std::string& text) { return "text 101 " + text; }

// What a batch shows, beyond how it was asked for: every change of the window and its boxes.
const std::vector<std::string> kShown = {"text", "enabled", "range", "position", "beep", "box", "failure", "taskbar",
                                         "flash", "exit"};

class GivenPathsTest : public FormTest {
 protected:
  // The archives of a folder: `names` each with one sound entry of its own name.
  std::string Folder(const std::string& name, const std::vector<std::string>& names) {
    std::string folder = input.path() + name;
    std::filesystem::create_directories(folder);
    for (const std::string& file : names) testkit::WriteBytes(folder + "/" + file, testkit::SoundArchive({"s"}, 8));
    return folder;
  }

  // The file names the batch converted, in order, as its status line named them.
  static Lines Converted() {
    Lines names;
    for (const std::string& line : Only({Text(kConverting)})) {
      std::string name = line.substr(Text(kConverting).size());
      if (!name.empty()) names.push_back(name);
    }
    return names;
  }
};

// A drop and the program's arguments are the dialog's batch: the same window changes, boxes,
// taskbar button and files, from the same paths in the same order.
TEST_F(GivenPathsTest, DropAndArgumentsRunTheDialogsBatch) {
  std::vector<std::string> paths = {Input("one.kva", testkit::SoundArchive({"a", "b"}, 8)), input.path() + "gone.kva",
                                    Input("junk.kva", Bytes(64, 'x')), Input("two.kva", testkit::SoundArchive({"c"}, 8))};
  enum Way { kDialog, kDrop, kArguments };
  std::vector<Lines> shown;
  for (Way way : {kDialog, kDrop, kArguments}) {
    ui::headless::Reset();
    ui::headless::SetModulePath(program.path() + "MiruWav.exe");
    if (way == kDialog) {
      ui::headless::AnswerDialog(ui::headless::Choose(paths));
      ui::headless::Click(kStartButtonId);
    }
    if (way == kDrop) ui::headless::Drop(paths);
    if (way == kArguments) ui::headless::SetArguments(paths);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(ui::headless::DialogRequests().size(), way == kDialog ? 1u : 0u) << way;
    ExpectIdle();
    EXPECT_EQ(testkit::ListFolder(program.path() + "one"), (Lines{"a.wav", "b.wav"}));
    EXPECT_EQ(testkit::ListFolder(program.path() + "two"), (Lines{"c.wav"}));
    shown.push_back(Only(kShown));
    std::filesystem::remove_all(program.path() + "one");
    std::filesystem::remove_all(program.path() + "two");
  }
  EXPECT_EQ(shown[kDrop], shown[kDialog]);
  EXPECT_EQ(shown[kArguments], shown[kDialog]);
  // The missing path was reported and the batch went on to the end.
  EXPECT_EQ(Only({"box"}), (Lines{Box("ファイルオープンエラー！\n" + paths[1]), Box("変換終了しました。")}));
  EXPECT_EQ(Converted(), (Lines{"one.kva", "two.kva"}));
}

// A folder stands for the archives directly inside it, whatever the case of their extension, in
// name order; other files and sub-folders are left alone. Files and folders keep the drop's order.
TEST_F(GivenPathsTest, FoldersGiveTheirArchivesInNameOrder) {
  std::string folder = Folder("drop", {"b.kva", "C.Kva", "a.KVA", "notes.txt", "d.kva.bak", "kva"});
  Folder("drop/inner", {"e.kva"});
  Folder("drop/sub.kva", {"f.kva"});
  std::string last = Input("z.kva", testkit::SoundArchive({"s"}, 8));
  std::string first = Input("y.kva", testkit::SoundArchive({"s"}, 8));
  std::string empty = Folder("empty", {});
  ui::headless::Drop({last, folder, empty, first, folder + "/"});
  RunProgram();
  EXPECT_EQ(Converted(), (Lines{"z.kva", "a.KVA", "b.kva", "C.Kva", "y.kva", "a.KVA", "b.kva", "C.Kva"}));
  EXPECT_EQ(Only({"range 105"}), (Lines{"range 105 0 8"}));
  EXPECT_EQ(Only({"box"}), (Lines{Box("変換終了しました。")}));
  for (const char* name : {"inner", "sub", "e", "f", "notes", "d", "kva"}) {
    EXPECT_FALSE(testkit::Exists(program.path() + name)) << name;
  }
}

// A drop of a folder with no archives is a batch of none: the beep, no box, idle again.
TEST_F(GivenPathsTest, FolderWithoutArchivesIsABatchOfNone) {
  ui::headless::Drop({Folder("nothing", {"readme.txt"})});
  RunProgram();
  EXPECT_EQ(Only({"text 101", "range 105", "beep", "box"}),
            (Lines{Text(kConverting), "range 105 0 0", "beep 48", Text(kIdle)}));
  ExpectIdle();
}

// While it converts or asks in its dialog, the window takes no drop; idle again, it does.
TEST_F(GivenPathsTest, DropsAreRefusedUntilTheWindowIsIdle) {
  std::string one = Input("one.kva", testkit::SoundArchive({"a", "b", "c"}, 8));
  std::string two = Input("two.kva", testkit::SoundArchive({"d"}, 8));
  std::string three = Input("three.kva", testkit::SoundArchive({"e"}, 8));
  ui::headless::Drop({one});
  ui::headless::DropDuringProcessMessages(2, {two});
  ui::headless::Click(kStartButtonId);  // the dialog, cancelled
  ui::headless::Drop({three});
  RunProgram();
  EXPECT_EQ(Only({"accept", "drop", "dialog", "beep"}),
            (Lines{"accept 1", "drop 1", "accept 0", "drop refused", "beep 48", "accept 1", "accept 0", "dialog",
                   "accept 1", "drop 1", "accept 0", "beep 48", "accept 1"}));
  EXPECT_EQ(Converted(), (Lines{"one.kva", "three.kva"}));
  EXPECT_FALSE(testkit::Exists(program.path() + "two"));
  ExpectIdle();
}

// A drop that was under way as the batch began still reaches the form: it is ignored.
TEST_F(GivenPathsTest, PathsReachingABusyFormAreIgnored) {
  std::string one = Input("one.kva", testkit::SoundArchive({"a", "b"}, 8));
  std::string two = Input("two.kva", testkit::SoundArchive({"c"}, 8));
  TForm1* form = Start();
  ui::headless::RunDuringProcessMessages(1, [&] { form->ConvertFiles({two}); });
  ui::headless::Drop({one});
  ui::Application().Run();
  EXPECT_EQ(Converted(), (Lines{"one.kva"}));
  EXPECT_EQ(Only({"beep", "box"}), (Lines{"beep 48", Box("変換終了しました。")}));
  EXPECT_FALSE(testkit::Exists(program.path() + "two"));
  ExpectIdle();
}

// Arguments start the batch before anything else the user does; the window then stays open.
TEST_F(GivenPathsTest, ArgumentsConvertAtOnceAndTheWindowStaysOpen) {
  std::string one = Input("one.kva", testkit::SoundArchive({"a"}, 8));
  std::string two = Input("two.kva", testkit::SoundArchive({"b"}, 8));
  ui::headless::SetArguments({two, input.path()});
  ui::headless::AnswerDialog(ui::headless::Cancel());
  ui::headless::Click(kStartButtonId);
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_EQ(Converted(), (Lines{"two.kva", "one.kva", "two.kva"}));
  EXPECT_EQ(Only({"dialog", "box"}), (Lines{Box("変換終了しました。"), "dialog"}));
  EXPECT_FALSE(ui::Application().Terminated());
  ExpectIdle();
}

// Regression: archives of one name from two folders, given to the program, wrote into one folder,
// the later one's line1.wav replacing the earlier one's. One batch gives each its own folder; the
// next batch (a drop of the two folders) starts again from the plain folder, as a second run does.
TEST_F(GivenPathsTest, ArchivesOfOneNameInOneBatchGetAFolderEach) {
  std::filesystem::create_directories(input.path() + "A");
  std::filesystem::create_directories(input.path() + "B");
  std::string a = Input("A/voice.kva", testkit::SoundArchive({"line1", "line2"}, 40));
  std::string b = Input("B/voice.kva", testkit::SoundArchive({"line1"}, 24));
  ui::headless::SetArguments({a, b});
  ui::headless::Drop({input.path() + "A", input.path() + "B"});
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_EQ(Converted(), (Lines{"voice.kva", "voice.kva", "voice.kva", "voice.kva"}));
  EXPECT_EQ(Only({"box"}), (Lines{Box("変換終了しました。"), Box("変換終了しました。")}));
  EXPECT_EQ(testkit::ListFolder(program.path()), (Lines{"voice", "voice (2)"}));
  EXPECT_EQ(testkit::ListFolder(program.path() + "voice"), (Lines{"line1.wav", "line2.wav"}));
  EXPECT_EQ(testkit::ReadBytes(program.path() + "voice/line1.wav"), testkit::ExpectedWave(testkit::PatternBytes(40, 0)));
  EXPECT_EQ(testkit::ReadBytes(program.path() + "voice/line2.wav"), testkit::ExpectedWave(testkit::PatternBytes(40, 1)));
  EXPECT_EQ(testkit::ListFolder(program.path() + "voice (2)"), (Lines{"line1.wav"}));
  EXPECT_EQ(testkit::ReadBytes(program.path() + "voice (2)/line1.wav"),
            testkit::ExpectedWave(testkit::PatternBytes(24, 0)));
  ExpectIdle();
}

// A registry value of the wrong type does not concern a drop: no dialog, so no lookup.
TEST_F(GivenPathsTest, DropDoesNotLookUpTheDataFolder) {
  ui::headless::SetRegistryValue(kGameKey, "InstallDir", ui::kRegDword, std::string("\x01\0\0\0", 4));
  ui::headless::Drop({Input("one.kva", testkit::SoundArchive({"a"}, 8))});
  RunProgram();
  EXPECT_TRUE(Only({"regopen", "failure"}).empty());
  EXPECT_EQ(Only({"box"}), (Lines{Box("変換終了しました。")}));
}

// ---- the taskbar button ----------------------------------------------------------------------

TEST_F(FormTest, TaskbarShowsTheBatchAndTheErrorWhileAnErrorBoxIsUp) {
  std::string one = Input("one.kva", testkit::SoundArchive({"a", "b", "c"}, 8));
  std::string two = Input("two.kva", testkit::SoundArchive({"d"}, 8));
  ui::headless::AnswerDialog(ui::headless::Choose({one, input.path() + "gone.kva", two}));
  ui::headless::Click(kStartButtonId);
  // Each of the four entries takes the bars' interval, so each is drawn, and the button with it.
  for (int call = 1; call <= 4; ++call) {
    ui::headless::RunDuringProcessMessages(call, [] { ui::headless::AdvanceClock(ui::pacing::kIntervalMs); });
  }
  RunProgram();
  EXPECT_EQ(Only({"taskbar", "box"}),
            (Lines{"taskbar normal 0 300", "taskbar normal 33 300", "taskbar normal 66 300", "taskbar normal 100 300",
                   "taskbar error 100 300", Box("ファイルオープンエラー！\n" + input.path() + "gone.kva"),
                   "taskbar normal 100 300", "taskbar normal 200 300", "taskbar normal 300 300",
                   Box("変換終了しました。"), "taskbar none"}));
}

TEST_F(FormTest, TaskbarShowsAStoppedBatchUntilIdle) {
  std::string one = Input("one.kva", testkit::SoundArchive({"a", "b", "c", "d"}, 8));
  std::string two = Input("two.kva", testkit::SoundArchive({"e"}, 8));
  ui::headless::AnswerDialog(ui::headless::Choose({two, one}));
  ui::headless::Click(kStartButtonId);
  ui::headless::ClickDuringProcessMessages(3, kStopButtonId);  // after one.kva's first entry
  RunProgram();
  EXPECT_EQ(Only({"taskbar", "box"}),
            (Lines{"taskbar normal 0 200", "taskbar normal 100 200", "taskbar normal 125 200", Box("変換中止しました。"),
                   "taskbar none"}));
}

// Entries faster than the bars' interval: the button is drawn only when the bars are, right after
// them and showing the same entries (here every third of twelve), not once per entry.
TEST_F(FormTest, TaskbarIsDrawnWhenTheBarsAre) {
  std::vector<std::string> names;
  for (int entry = 0; entry < 12; ++entry) names.push_back("e" + std::to_string(entry));
  ui::headless::AnswerDialog(ui::headless::Choose({Input("one.kva", testkit::SoundArchive(names, 8))}));
  ui::headless::Click(kStartButtonId);
  for (int call = 2; call <= 12; ++call) {
    ui::headless::RunDuringProcessMessages(call, [] { ui::headless::AdvanceClock(20); });
  }
  RunProgram();
  EXPECT_EQ(Only({"draw 104", "taskbar"}),
            (Lines{"draw 104 0", "taskbar normal 0 100", "draw 104 3", "taskbar normal 25 100", "draw 104 6",
                   "taskbar normal 50 100", "draw 104 9", "taskbar normal 75 100", "draw 104 12",
                   "taskbar normal 100 100", "taskbar none"}));
}

// The failure box shows the error state over an idle button, then no progress again; a message
// that ends the process shows it over the batch's progress.
TEST_F(FormTest, TaskbarShowsTheErrorUnderTheFailureBoxAndAnEndingMessage) {
  ui::headless::SetRegistryValue(kGameKey, "InstallDir", ui::kRegDword, std::string("\x01\0\0\0", 4));
  ui::headless::Click(kStartButtonId);
  RunProgram();
  EXPECT_EQ(Only({"taskbar", "failure"}),
            (Lines{"taskbar error 1 1", "failure " + kTitle + "|'InstallDir' のデータ型が不正です.", "taskbar none"}));

  ui::headless::Reset();
  ui::headless::SetModulePath(program.path() + "MiruWav.exe");
  testkit::WriteBytes(program.path() + "one", Bytes{1});  // where the output folder should be
  ui::headless::Drop({Input("one.kva", testkit::SoundArchive({"a"}, 8))});
  RunProgram();
  EXPECT_EQ(Only({"taskbar", "box", "exit"}),
            (Lines{"taskbar normal 0 100", "taskbar error 0 100",
                   Box("ファイルオープンエラー！\n" + program.path() + "one/a.wav\n終了します。"), "taskbar normal 0 100",
                   "exit 1"}));
}

// The final message calls a user who is elsewhere back by flashing, and only then.
TEST_F(FormTest, FinalMessageFlashesTheButtonOnlyWhenTheUserIsAway) {
  std::string one = Input("one.kva", testkit::SoundArchive({"a"}, 8));
  std::string junk = Input("junk.kva", Bytes(64, 'x'));
  struct Case {
    bool inFront;
    std::string file;
    Lines expected;
  } cases[] = {
      {false, one, {"beep 48", "flash 1", Box("変換終了しました。"), "flash 0"}},
      {true, one, {"beep 48", Box("変換終了しました。")}},
      {false, junk, {"beep 48"}},  // no final message, nothing to come back to
  };
  for (const Case& c : cases) {
    ui::headless::Reset();
    ui::headless::SetModulePath(program.path() + "MiruWav.exe");
    ui::headless::SetInFront(c.inFront);
    ui::headless::Drop({c.file});
    RunProgram();
    EXPECT_EQ(Only({"beep", "flash", "box"}), c.expected) << c.inFront << " " << c.file;
  }
}

// ---- the progress bars' pace -----------------------------------------------------------------

// Positions that come fast wait; processing messages draws them once 50 ms have passed since
// the last drawing, even when no new position comes (a long entry after fast ones).
TEST_F(FormTest, WaitingPositionIsDrawnWhenMessagesAreProcessedAfter50Ms) {
  std::string path = Input("one.kva", testkit::SoundArchive({"a", "b", "c", "d", "e"}, 8));
  ui::headless::AnswerDialog(ui::headless::Choose({path}));
  ui::headless::Click(kStartButtonId);
  // The k-th processing of messages comes before entry k; the clock moves there. By the 3rd, 45 ms
  // have passed since the range was drawn: positions 1 to 3 wait. The 4th passes 50 ms and draws
  // position 3 before entry 4, which takes a second.
  for (int call : {2, 3}) ui::headless::RunDuringProcessMessages(call, [] { ui::headless::AdvanceClock(10); });
  ui::headless::RunDuringProcessMessages(3, [] { ui::headless::AdvanceClock(25); });
  ui::headless::RunDuringProcessMessages(4, [] { ui::headless::AdvanceClock(40); });
  ui::headless::RunDuringProcessMessages(5, [] { ui::headless::AdvanceClock(1000); });
  RunProgram();
  EXPECT_EQ(Only({"position 104", "draw 104", "range 104"}),
            (Lines{"range 104 0 0", "position 104 0", "draw 104 0", "range 104 0 5", "position 104 1",
                   "position 104 2", "position 104 3", "draw 104 3", "position 104 4", "draw 104 4", "position 104 5",
                   "position 104 5", "draw 104 5"}));
}

TEST_F(FormTest, PositionsWaitAtMost50MsBetweenDrawings) {
  std::vector<std::string> names;
  for (int entry = 0; entry < 12; ++entry) names.push_back("e" + std::to_string(entry));
  std::string path = Input("one.kva", testkit::SoundArchive(names, 8));
  ui::headless::AnswerDialog(ui::headless::Choose({path}));
  ui::headless::Click(kStartButtonId);
  // Each entry takes 20 ms: every third position is drawn as it comes.
  for (int call = 2; call <= 12; ++call) {
    ui::headless::RunDuringProcessMessages(call, [] { ui::headless::AdvanceClock(20); });
  }
  RunProgram();
  Lines drawn;
  for (const std::string& line : Only({"draw 104"})) drawn.push_back(line.substr(9));
  EXPECT_EQ(drawn, (Lines{"0", "3", "6", "9", "12"}));
  EXPECT_EQ(ui::headless::Control(kFileProgressBarId)->drawn, 12);
}

// The idle text never shows beside bars that have not caught up: a batch whose last file is no
// archive ends without a box, and its archive bar is drawn before the label goes idle.
TEST_F(FormTest, StatusLineChangesOnlyOverBarsThatHaveCaughtUp) {
  std::string one = Input("one.kva", testkit::SoundArchive({"a"}, 8));
  std::string junk = Input("junk.kva", Bytes(64, 'x'));
  ui::headless::AnswerDialog(ui::headless::Choose({one, junk}));
  ui::headless::Click(kStartButtonId);
  RunProgram();
  Lines shown = Only({"draw 105", "text 101"});
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(Lines(shown.end() - 2, shown.end()), (Lines{"draw 105 2", Text(kIdle)}));
}

}  // namespace
}  // namespace formtest
