#include "ui/pacing.h"

#include <algorithm>
#include <vector>

#include "ui/desktop.h"

namespace ui {
namespace pacing {
namespace {

struct WaitingPosition {
  Handle bar;
  int32_t position;
};

struct Pace {
  std::vector<WaitingPosition> waiting;
  std::vector<Handle> taskbars;  // forms whose taskbar button waits
  uint32_t lastDrawn = 0;
  uint32_t drawingTook = 0;  // milliseconds the last drawing of a bar took
};

Pace& pace() {
  static Pace current;
  return current;
}

WaitingPosition* Find(Handle bar) {
  for (auto& waiting : pace().waiting) {
    if (waiting.bar == bar) return &waiting;
  }
  return nullptr;
}

// Under Wine a drawing costs more the larger the bars are on a scaled display (over 10 ms at
// 150 %); waiting 40 times that long between drawings keeps them to a fortieth of the run. One
// drawing slowed by a busy machine must not freeze the bars, so the wait has a ceiling.
constexpr uint32_t kLongestIntervalMs = 500;

bool Due() {
  uint32_t interval = pace().drawingTook > kLongestIntervalMs / 40 ? kLongestIntervalMs : 40 * pace().drawingTook;
  return native::Milliseconds() - pace().lastDrawn >= (interval > kIntervalMs ? interval : kIntervalMs);
}

}  // namespace

void Set(Handle bar, int32_t position) {
  if (WaitingPosition* waiting = Find(bar)) {
    waiting->position = position;
  } else {
    pace().waiting.push_back({bar, position});
  }
  if (Due()) DrawWaiting();
}

void SetTaskbar(Handle form) {
  auto& taskbars = pace().taskbars;
  if (std::find(taskbars.begin(), taskbars.end(), form) == taskbars.end()) taskbars.push_back(form);
}

bool Waiting(Handle bar, int32_t* position) {
  const WaitingPosition* waiting = Find(bar);
  if (waiting) *position = waiting->position;
  return waiting != nullptr;
}

void DrawWaiting() {
  // Taken first: drawing may process messages that set a bar again.
  std::vector<WaitingPosition> due;
  due.swap(pace().waiting);
  std::vector<Handle> taskbars;
  taskbars.swap(pace().taskbars);
  uint32_t began = native::Milliseconds();
  for (const auto& waiting : due) native::DrawPosition(waiting.bar, waiting.position);
  for (Handle form : taskbars) detail::DrawTaskbar(form);
  pace().lastDrawn = native::Milliseconds();
  if (!due.empty()) pace().drawingTook = pace().lastDrawn - began;
}

void DrawWaitingIfDue() {
  if (!pace().waiting.empty() && Due()) DrawWaiting();
}

void Reset() { pace() = Pace(); }

}  // namespace pacing
}  // namespace ui
