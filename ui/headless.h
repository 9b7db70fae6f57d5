// The headless backend's script and record, for native tests of a form: answers for the open
// dialog, presses and closes delivered by the message loop or during message processing, an
// in-memory registry, a settable program path, and a log of what the window showed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/form.h"

namespace ui {

struct NativeWindow {
  TForm* form = nullptr;
  int id = 0;
  ControlResource resource{};
  std::string text;
  bool enabled = true;
  bool visible = false;
  int32_t min = 0, max = 100, position = 0;
  int32_t drawn = 0;          // progress bars: the position last drawn
  bool acceptsFiles = false;  // forms: takes files dropped on it
  // Place and size (a form: its client area) and font height at the resolution `dpi`.
  const FormResource* formResource = nullptr;
  int dpi = 0;
  int left = 0, top = 0, width = 0, height = 0, fontHeight = 0;
  std::vector<std::unique_ptr<NativeWindow>> children;
};

namespace headless {

struct DialogAnswer {
  enum Kind { kChoose, kCancel, kFail } kind = kCancel;
  std::vector<std::string> files;
};
inline DialogAnswer Choose(std::vector<std::string> files) { return {DialogAnswer::kChoose, std::move(files)}; }
inline DialogAnswer Cancel() { return {DialogAnswer::kCancel, {}}; }
inline DialogAnswer Fail() { return {DialogAnswer::kFail, {}}; }

// What the form asked of the dialog.
struct DialogRequest {
  std::string filter;
  int filterIndex = 0;
  unsigned options = 0;
  std::string initialDir;
};

// Forgets every script, record, form and the application's state.
void Reset();
void SetModulePath(const std::string& path);

void AnswerDialog(DialogAnswer answer);
// Delivered one by one by the message loop, in order.
void Click(int id);
void Close();
// Delivered during the `call`-th processing of waiting messages (counted from 1 since Reset).
void ClickDuringProcessMessages(int call, int id);
void CloseDuringProcessMessages(int call);
// Runs `action` during that processing, as something outside the program would act meanwhile.
void RunDuringProcessMessages(int call, std::function<void()> action);
// Files and folders dropped on the main form, by the message loop or during that processing;
// a form that does not accept drops does not get them ("drop refused" in the log).
void Drop(std::vector<std::string> paths);
void DropDuringProcessMessages(int call, std::vector<std::string> paths);

// The program's command line after its own name.
void SetArguments(std::vector<std::string> arguments);
// Whether the user is at the program (one of its windows in front); true unless set.
void SetInFront(bool inFront);
// The millisecond clock the progress bars are paced by; it stands still unless moved.
void AdvanceClock(uint32_t milliseconds);
// How far that clock moves while a progress bar is drawn (0 unless set).
void SetDrawingCost(uint32_t milliseconds);

// The display resolution that forms open at (96 until set).
void SetDpi(int dpi);
// The main form moves to a display of that resolution, as WM_DPICHANGED tells it on Windows.
void MoveToDpi(int dpi);

// Keys are written as the program opens them ("Software\\Vendor\\"), compared without case.
void AddRegistryKey(const std::string& key);
void SetRegistryValue(const std::string& key, const std::string& name, uint32_t type,
                      const std::string& data);

// One line per event, in order:
//   "text <id> <text>", "enabled <id> 0|1", "range <id> <min> <max>", "position <id> <n>",
//   "beep <type>", "box <caption>|<text>", "failure <caption>|<text>" (either with
//   " (closed at once)" while terminating), "dialog", "regopen <key>", "exit <code>",
//   "draw <id> <n>" (a progress bar drawn at its position), "accept 0|1" (drops), "drop <n>" or
//   "drop refused", "taskbar none|normal|error <done> <total>", "flash 1|0".
const std::vector<std::string>& Log();
const std::vector<DialogRequest>& DialogRequests();
const NativeWindow* Control(int id);
int ProcessMessagesCalls();
std::optional<int> ExitCode();

}  // namespace headless
}  // namespace ui
