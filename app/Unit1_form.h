// Form1: the layout and texts of the main window, in one place.
#pragma once

#include "ui/form.h"

inline constexpr int kMessageLabelId = 101;
inline constexpr int kStartButtonId = 102;
inline constexpr int kStopButtonId = 103;
inline constexpr int kFileProgressBarId = 104;
inline constexpr int kArcProgressBarId = 105;

inline constexpr char kIdleText[] = "変換ボタンを押してファイルを選択してください。";

inline constexpr ui::FontResource kFormFont = {"ＭＳ Ｐゴシック", ui::kShiftJisCharset, -12};
inline constexpr ui::FontResource kLabelFont = {"ＭＳ Ｐゴシック", ui::kShiftJisCharset, -16};
// No face of its own: the control takes the form's font.
inline constexpr ui::FontResource kParentFont = {nullptr, 0, 0};

// kind, id, left, top, width, height, caption, enabled, tab order, auto size, min, max, font
inline constexpr ui::ControlResource kForm1Controls[] = {
    {ui::ControlKind::kLabel, kMessageLabelId, 26, 19, 317, 16, kIdleText, true, -1, true, 0, 0, kLabelFont},
    {ui::ControlKind::kButton, kStartButtonId, 64, 123, 71, 33, "変換", true, 0, false, 0, 0, kParentFont},
    {ui::ControlKind::kButton, kStopButtonId, 198, 123, 72, 33, "中止", false, 1, false, 0, 0, kParentFont},
    {ui::ControlKind::kProgressBar, kFileProgressBarId, 38, 56, 289, 17, nullptr, true, 2, false, 0, 100, kParentFont},
    {ui::ControlKind::kProgressBar, kArcProgressBarId, 38, 88, 289, 17, nullptr, true, 3, false, 0, 100, kParentFont},
};

inline constexpr ui::FormResource Form1 = {
    "TForm1",
    "「ミルフェ」音声変換プログラム",
    357,
    163,
    ui::kSystemMenu | ui::kMinimize,
    kFormFont,
    kForm1Controls,
    sizeof kForm1Controls / sizeof kForm1Controls[0],
};
