// The form at other display resolutions: each figure of the resource times dpi / 96, rounded as
// MulDiv rounds, laid out again from the resource on every move, so nothing drifts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/ui/form_fixture.h"

namespace formtest {
namespace {

// Nearest integer to pixels * dpi / 96, halves away from zero, in floating point.
int Expected(int pixels, int dpi) {
  double exact = static_cast<double>(pixels) * dpi / 96.0;
  double away = std::abs(exact) + 0.5;
  return static_cast<int>(exact < 0 ? -std::floor(away) : std::floor(away));
}

TEST(ScaleToDpi, RoundsAsMulDivDoes) {
  struct Case {
    int pixels, dpi, scaled;
  } cases[] = {
      {357, 96, 357}, {357, 144, 536}, {163, 144, 245}, {163, 120, 204}, {17, 120, 21},  {71, 144, 107},
      {26, 120, 33},  {-12, 144, -18}, {-12, 120, -15}, {-16, 120, -20}, {-1, 144, -2},  {1, 144, 2},
      {0, 192, 0},    {289, 192, 578}, {33, 72, 25},    {-33, 72, -25},  {1 << 24, 480, 5 << 24},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::ScaleToDpi(c.pixels, c.dpi), c.scaled) << c.pixels << " at " << c.dpi;
    EXPECT_EQ(ui::ScaleToDpi(c.pixels, c.dpi), Expected(c.pixels, c.dpi)) << c.pixels << " at " << c.dpi;
  }
}

// Every figure of the form resource as the window shows it at `dpi`.
void ExpectFormAt(int dpi) {
  SCOPED_TRACE("at " + std::to_string(dpi) + " dpi");
  const ui::NativeWindow* form = ui::Application().MainForm()->handle();
  EXPECT_EQ(form->dpi, dpi);
  EXPECT_EQ(form->width, Expected(Form1.clientWidth, dpi));
  EXPECT_EQ(form->height, Expected(Form1.clientHeight, dpi));
  EXPECT_EQ(form->fontHeight, Expected(Form1.font.height, dpi));
  for (const ui::ControlResource& resource : kForm1Controls) {
    SCOPED_TRACE("control " + std::to_string(resource.id));
    const ui::NativeWindow* control = ui::headless::Control(resource.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->left, Expected(resource.left, dpi));
    EXPECT_EQ(control->top, Expected(resource.top, dpi));
    EXPECT_EQ(control->width, Expected(resource.width, dpi));
    EXPECT_EQ(control->height, Expected(resource.height, dpi));
    int font = resource.font.name ? resource.font.height : Form1.font.height;
    EXPECT_EQ(control->fontHeight, Expected(font, dpi));
  }
}

TEST_F(FormTest, At96DpiEveryFigureIsTheResourcesOwn) {
  Start();
  const ui::NativeWindow* form = ui::Application().MainForm()->handle();
  EXPECT_EQ(form->width, 357);
  EXPECT_EQ(form->height, 163);
  EXPECT_EQ(form->fontHeight, -12);
  const ui::NativeWindow* label = ui::headless::Control(kMessageLabelId);
  EXPECT_EQ((std::vector<int>{label->left, label->top, label->width, label->height, label->fontHeight}),
            (std::vector<int>{26, 19, 317, 16, -16}));
  const ui::NativeWindow* stop = ui::headless::Control(kStopButtonId);
  EXPECT_EQ((std::vector<int>{stop->left, stop->top, stop->width, stop->height, stop->fontHeight}),
            (std::vector<int>{198, 123, 72, 33, -12}));
  ExpectFormAt(96);
}

class DpiTest : public FormTest, public testing::WithParamInterface<int> {};

TEST_P(DpiTest, OpensWithTheResourceTimesTheScale) {
  ui::headless::SetDpi(GetParam());
  Start();
  ExpectFormAt(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Resolutions, DpiTest, testing::Values(96, 120, 144, 168, 192, 240),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Dpi"; });

// Scaling the last layout instead of the resource would land off by a pixel somewhere on this
// round trip (120 -> 144 turns 17 into 21 and then 25, not 26).
TEST_F(FormTest, MovingBetweenDisplaysLaysOutFromTheResourceEachTime) {
  ui::headless::SetDpi(120);
  Start();
  for (int round = 0; round < 3; ++round) {
    for (int dpi : {144, 96, 192, 120, 168, 144, 120}) {
      ui::headless::MoveToDpi(dpi);
      ExpectFormAt(dpi);
    }
  }
  ui::headless::MoveToDpi(96);
  ExpectFormAt(96);
  ExpectIdle();
}

}  // namespace
}  // namespace formtest
