// What the desktop gives a form beyond its window: the program's command line, files dropped on
// the window, and the window's taskbar button (progress, error state, flashing). On a system
// without a taskbar button these do nothing; they never fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/window.h"

namespace ui {

class TForm;

// The paths the program was started with, after its own name.
std::vector<std::string> CommandLineArguments();

enum class TaskbarState { kNone, kNormal, kError };

// `done` of `total` on the form's taskbar button, in the normal state. This and the clearing
// below are shown when the progress bars are drawn next (ui/pacing.h).
void SetTaskbarProgress(TForm& form, uint64_t done, uint64_t total);
// No progress at all, as an idle window shows.
void ClearTaskbarProgress(TForm& form);

// The button shows the error state while `show` runs (a failure or error box is up), then what it
// showed before.
template <class Show>
void WithTaskbarError(TForm& form, Show&& show);

// While the form is not in front, its taskbar button flashes until the user comes back to it;
// StopFlashing ends that when the user answered the program some other way.
void FlashWhileAway(TForm& form);
void StopFlashing(TForm& form);

namespace native {
std::vector<std::string> CommandLineArguments();
void AcceptFiles(Handle form, bool accept);
void ShowTaskbarProgress(Handle form, TaskbarState state, uint64_t done, uint64_t total);
// The user is at this program: one of its windows is in front.
bool InFront(Handle form);
void Flash(Handle form, bool on);
}  // namespace native

namespace detail {
void EnterTaskbarError(TForm& form);
void LeaveTaskbarError(TForm& form);
// The progress bars are drawn: the form's button shows what it was last set to.
void DrawTaskbar(Handle form);
// The shell made the form's button (again): it shows what it shows, at once.
void ShowTaskbarAgain(Handle form);
// A form's window is gone: its button's state goes with it.
void ForgetTaskbar(Handle form);
}  // namespace detail

template <class Show>
void WithTaskbarError(TForm& form, Show&& show) {
  detail::EnterTaskbarError(form);
  try {
    show();
  } catch (...) {
    detail::LeaveTaskbarError(form);
    throw;
  }
  detail::LeaveTaskbarError(form);
}

}  // namespace ui
