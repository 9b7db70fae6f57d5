// The taskbar button's state as the program last set it, so that an error box can show the error
// state over it and give it back, and nothing unchanged is sent twice; drops and arguments.
#include "ui/desktop.h"

#include <map>

#include "ui/form.h"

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
  native::ShowTaskbarProgress(form, button.state, button.done, button.total);
}

}  // namespace

std::vector<std::string> CommandLineArguments() { return native::CommandLineArguments(); }

void SetTaskbarProgress(TForm& form, uint64_t done, uint64_t total) {
  // A batch of nothing has nothing done: an empty bar rather than a division by zero.
  if (total == 0) done = 0, total = 1;
  Button& button = Buttons()[form.handle()];
  if (button.state == TaskbarState::kNormal && button.done == done && button.total == total) return;
  button.state = TaskbarState::kNormal;
  button.done = done;
  button.total = total;
  if (button.errorBoxes == 0) Show(form.handle(), button);
}

void ClearTaskbarProgress(TForm& form) {
  Button& button = Buttons()[form.handle()];
  if (button.state == TaskbarState::kNone) return;
  button.state = TaskbarState::kNone;
  button.done = button.total = 0;
  if (button.errorBoxes == 0) Show(form.handle(), button);
}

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
  if (button.errorBoxes++ > 0) return;
  // Outside a batch there is no progress to colour: the whole bar shows the error.
  bool progress = button.state == TaskbarState::kNormal;
  native::ShowTaskbarProgress(form.handle(), TaskbarState::kError, progress ? button.done : 1,
                              progress ? button.total : 1);
}

void LeaveTaskbarError(TForm& form) {
  Button& button = Buttons()[form.handle()];
  if (--button.errorBoxes == 0) Show(form.handle(), button);
}

void ForgetTaskbar(Handle form) { Buttons().erase(form); }

}  // namespace detail

void TForm::AcceptFiles(bool accept) { native::AcceptFiles(handle_, accept); }

void TForm::HandleDropFiles(const std::vector<std::string>& paths) {
  if (OnDropFiles) OnDropFiles(paths);
}

}  // namespace ui
