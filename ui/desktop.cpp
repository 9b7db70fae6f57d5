// The taskbar button's state as the program last set it, the one record of it: drawn with the
// progress bars, shown again when the shell makes the button anew, and kept under an error box
// that shows the error state over it and gives it back. Nothing unchanged is sent twice. Drops
// and arguments.
#include "ui/desktop.h"

#include <map>

#include "ui/form.h"
#include "ui/pacing.h"

namespace ui {
namespace {

struct Button {
  TaskbarState state = TaskbarState::kNone;
  uint64_t done = 0, total = 0;
  int errorBoxes = 0;  // boxes up that show the error state
  bool flashing = false;
};

std::map<Handle, Button>& Buttons() {
  static std::map<Handle, Button> buttons;
  return buttons;
}

void Show(Handle form, const Button& button) {
  if (button.errorBoxes == 0) return native::ShowTaskbarProgress(form, button.state, button.done, button.total);
  // Outside a batch there is no progress to colour: the whole bar shows the error.
  bool progress = button.state == TaskbarState::kNormal;
  native::ShowTaskbarProgress(form, TaskbarState::kError, progress ? button.done : 1, progress ? button.total : 1);
}

void Want(TForm& form, TaskbarState state, uint64_t done, uint64_t total) {
  Button& button = Buttons()[form.handle()];
  if (button.state == state && button.done == done && button.total == total) return;
  button.state = state;
  button.done = done;
  button.total = total;
  pacing::SetTaskbar(form.handle());
}

}  // namespace

std::vector<std::string> CommandLineArguments() { return native::CommandLineArguments(); }

void SetTaskbarProgress(TForm& form, uint64_t done, uint64_t total) {
  // A batch of nothing has nothing done: an empty bar rather than a division by zero.
  if (total == 0) done = 0, total = 1;
  Want(form, TaskbarState::kNormal, done, total);
}

void ClearTaskbarProgress(TForm& form) { Want(form, TaskbarState::kNone, 0, 0); }

void FlashWhileAway(TForm& form) {
  Button& button = Buttons()[form.handle()];
  if (native::InFront(form.handle())) return;
  native::Flash(form.handle(), true);
  button.flashing = true;
}

void StopFlashing(TForm& form) {
  Button& button = Buttons()[form.handle()];
  if (!button.flashing) return;
  native::Flash(form.handle(), false);
  button.flashing = false;
}

namespace detail {

void EnterTaskbarError(TForm& form) {
  Button& button = Buttons()[form.handle()];
  if (button.errorBoxes++ == 0) Show(form.handle(), button);
}

void LeaveTaskbarError(TForm& form) {
  Button& button = Buttons()[form.handle()];
  if (--button.errorBoxes == 0) Show(form.handle(), button);
}

// The error state stays over what waits until its box is answered.
void DrawTaskbar(Handle form) {
  auto found = Buttons().find(form);
  if (found != Buttons().end() && found->second.errorBoxes == 0) Show(form, found->second);
}

void ShowTaskbarAgain(Handle form) {
  auto found = Buttons().find(form);
  if (found != Buttons().end()) Show(form, found->second);
}

void ForgetTaskbar(Handle form) { Buttons().erase(form); }

}  // namespace detail

void TForm::AcceptFiles(bool accept) { native::AcceptFiles(handle_, accept); }

void TForm::HandleDropFiles(const std::vector<std::string>& paths) {
  if (OnDropFiles) OnDropFiles(paths);
}

}  // namespace ui
