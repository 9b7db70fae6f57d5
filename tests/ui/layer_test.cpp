// The window layer's own rules: the failure box's text and its routing, the title, the
// program folder's delimiter, the progress bar's range.
#include <gtest/gtest.h>

#include "tests/ui/form_fixture.h"
#include "ui/failure.h"
#include "ui/pacing.h"
#include "ui/paths.h"

namespace formtest {
namespace {

TEST(FailureBoxText, AddsADotOnlyAfterCharactersAboveIt) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"abc", "abc."},   {"abc.", "abc."}, {"abc!", "abc!"}, {"a-", "a-"}, {"a/", "a/."},
      {"a ", "a "},      {"", ""},         {"値です", "値です."},  {"a。", "a。."},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::FailureBoxText(c.text), c.shown) << c.text;
}

TEST(TitleFromPath, CutsAtTheFirstDotAndLowersAllButTheFirst) {
  struct Case {
    std::string path, title;
  } cases[] = {
      {"/opt/tools/MiruWav.exe", "Miruwav"}, {"/opt/MIRU.wav.exe", "Miru"}, {"/a.b/miruWAV", "miruwav"},
      {"/opt/.hidden", ""},                  {"MiruWav.exe", "Miruwav"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::TitleFromPath(c.path), c.title) << c.path;
}

TEST(IncludeTrailingDelimiter, EndsInExactlyOne) {
  const std::string s(1, platform::kPathSeparator);
  EXPECT_EQ(ui::IncludeTrailingDelimiter("x" + s), "x" + s);
  EXPECT_EQ(ui::IncludeTrailingDelimiter("x"), "x" + s);
  EXPECT_EQ(ui::IncludeTrailingDelimiter("x" + s + s), "x" + s);
  EXPECT_EQ(ui::IncludeTrailingDelimiter(s), s);
}

// A slow drawing spaces the next one out by 40 times its cost, but never beyond half a second.
TEST_F(FormTest, SlowDrawingsWaitFortyTimesTheirCostUpToHalfASecond) {
  struct Case {
    uint32_t cost, wait;
  } cases[] = {{0, 50}, {1, 50}, {5, 200}, {12, 480}, {13, 500}, {250, 500}};
  for (const Case& c : cases) {
    ui::pacing::Reset();
    ui::headless::SetDrawingCost(c.cost);
    ui::NativeWindow bar;
    ui::headless::AdvanceClock(1000);
    ui::pacing::Set(&bar, 1);
    ASSERT_EQ(bar.drawn, 1) << c.cost;
    ui::headless::AdvanceClock(c.wait - 1);
    ui::pacing::Set(&bar, 2);
    EXPECT_EQ(bar.drawn, 1) << "drawn before its wait, at a cost of " << c.cost;
    ui::headless::AdvanceClock(1);
    ui::pacing::Set(&bar, 3);
    EXPECT_EQ(bar.drawn, 3) << "not drawn after its wait, at a cost of " << c.cost;
  }
}

TEST_F(FormTest, ProgressBarRefusesAMaximumBelowItsMinimum) {
  TForm1* form = Start();
  form->fileProgressBar.SetMax(7);
  form->fileProgressBar.SetPosition(9);
  EXPECT_EQ(form->fileProgressBar.Position(), 7);
  EXPECT_THROW(form->fileProgressBar.SetMax(-5), ui::Failure);
  EXPECT_EQ(form->fileProgressBar.Max(), 7);
  EXPECT_EQ(form->fileProgressBar.Min(), 0);
  form->fileProgressBar.SetMax(0);
  EXPECT_EQ(form->fileProgressBar.Position(), 0);
}

// A failure raised in a handler is shown in the failure box and the loop goes on.
TEST_F(FormTest, FailureInAHandlerGoesToTheFailureBox) {
  TForm1* form = Start();
  form->StopButton.SetEnabled(true);
  form->StopButton.OnClick = [form](ui::TButton*) { form->arcProgressBar.SetMax(-1); };
  ui::headless::Click(kStopButtonId);
  ui::headless::Click(kStopButtonId);
  ui::Application().Run();
  EXPECT_EQ(Only({"failure"}), (Lines{"failure " + kTitle + "|'-1' はプロパティの有効な値ではありません.",
                                      "failure " + kTitle + "|'-1' はプロパティの有効な値ではありません."}));
}

}  // namespace
}  // namespace formtest
