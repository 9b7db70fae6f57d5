// The drawing pace of the progress bars, the same in both backends. Drawing a bar costs about a
// millisecond under Wine, as much as converting a small entry, so a run that steps a bar once per
// entry has it drawn at most every 50 ms; where drawing is slower (a scaled display under Wine),
// the wait is 40 times as long as the last drawing took, up to 500 ms. The value itself is kept
// exactly. A value waiting to be drawn is drawn at once whenever the program waits (in a box, the
// dialog or idle) or a bar's range changes, and when the program processes messages once the wait
// has passed, so that a bar is never left behind while its program is busy. A taskbar button's
// progress goes with the bars: it is drawn when they are, never at a pace of its own.
#pragma once

#include <cstdint>

#include "ui/window.h"

namespace ui {
namespace pacing {

inline constexpr uint32_t kIntervalMs = 50;

// A new position of `bar`, drawn now when a drawing is due, else left waiting.
void Set(Handle bar, int32_t position);
// The position waiting to be drawn for `bar`, if one is.
bool Waiting(Handle bar, int32_t* position);
// The taskbar button of the form `form` has something new to show, drawn at the bars' next
// drawing; set before a bar's new position, it is drawn with that position.
void SetTaskbar(Handle form);
void DrawWaiting();
void DrawWaitingIfDue();
// Forgets what waits, without drawing (the windows are gone).
void Reset();

}  // namespace pacing

namespace native {
// A millisecond clock that wraps around, as GetTickCount does.
uint32_t Milliseconds();
void DrawPosition(Handle bar, int32_t position);
}  // namespace native

}  // namespace ui
