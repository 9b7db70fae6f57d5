/*
 * Runs a form without a display: windows are structs in memory, and user input comes from a script
 * queued beforehand. Run takes queued events one at a time, ProcessMessages picks those filed
 * under its own call number, and both pass them to Deliver, which calls the main form's handlers.
 * The native functions change the window structs and log many of these changes; bar positions go
 * through pacing, which calls back into DrawPosition and reads a clock moved only by the script
 * and by the cost of drawing. Script, windows and log share one State, which Reset replaces
 * between runs.
 */
#include "ui/headless.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <map>

#include "platform/names.h"
#include "ui/backend.h"
#include "ui/dialogs.h"
#include "ui/desktop.h"
#include "ui/failure.h"
#include "ui/pacing.h"
#include "ui/registry.h"

namespace ui {
namespace {

// Only the field belonging to the kind is filled: id for a click, action for an action, paths for
// a drop. A close needs none.
struct Event {
  enum Kind { kClick, kClose, kAction, kDrop } kind;
  int id;
  std::function<void()> action;
  std::vector<std::string> paths;
};

struct RegistryValue {
  uint32_t type;
  std::string data;
};
using RegistryKey = std::map<std::string, RegistryValue>;

struct State {
  std::string modulePath;
  std::deque<headless::DialogAnswer> answers;
  std::deque<Event> loopEvents;
  // Keyed by the number of the ProcessMessages call; events under the same number keep the order
  // in which they were added.
  std::multimap<int, Event> duringEvents;
  // TRegistry holds the address of a mapped RegistryKey while a key is open. A std::map keeps that
  // address valid when other keys are added; a container that moves its elements would not.
  std::map<std::string, RegistryKey> registry;
  std::vector<std::string> log;
  std::vector<headless::DialogRequest> requests;
  std::vector<std::unique_ptr<NativeWindow>> forms;
  // Destroyed forms stay readable until Reset, so a test can look at the window as it ended.
  std::vector<std::unique_ptr<NativeWindow>> destroyed;
  int processCalls = 0;
  std::optional<int> exitCode;
  std::vector<std::string> arguments;
  bool inFront = true;
  uint32_t clock = 0;
  uint32_t drawingCost = 0;
  int dpi = kDesignDpi;
};

State& state() {
  static State current;
  return current;
}

void Record(const std::string& line) { state().log.push_back(line); }

// The registry compares key names without case and ignores the delimiters at either end.
std::string KeyName(const std::string& key) {
  // "\\Software\\Vendor\\" becomes "software\\vendor". A key of nothing but backslashes, or an
  // empty one, gives the empty name.
  size_t first = key.find_first_not_of('\\');
  size_t last = key.find_last_not_of('\\');
  std::string name = first == std::string::npos ? std::string() : key.substr(first, last - first + 1);
  // The cast matters because tolower is undefined for the negative values a plain char can hold.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Every figure from the resource, whatever the form showed before.
void LayOut(NativeWindow& form, int dpi) {
  // Needs formResource set and the children in place, since each control is looked up by its id.
  FormLayout layout = LayoutAt(*form.formResource, dpi);
  form.dpi = dpi;
  form.width = layout.clientWidth;
  form.height = layout.clientHeight;
  form.fontHeight = layout.fontHeight;
  for (const ControlLayout& control : layout.controls) {
    NativeWindow* child = native::ChildWindow(&form, control.id);
    if (!child) continue;
    child->dpi = dpi;
    child->left = control.left;
    child->top = control.top;
    child->width = control.width;
    child->height = control.height;
    child->fontHeight = control.fontHeight ? control.fontHeight : layout.fontHeight;
  }
}

// Without a main form the event is dropped, actions included. An action runs outside Guarded, so
// an exception from it goes to Deliver's caller, unlike one from a form handler.
void Deliver(const Event& event) {
  TForm* form = Application().MainForm();
  if (!form) return;
  if (event.kind == Event::kAction) {
    event.action();
  } else if (event.kind == Event::kDrop) {
    // Checked on delivery, not when the drop was scripted, so the form may start or stop accepting
    // files in between.
    if (!form->handle()->acceptsFiles) return Record("drop refused");
    Record("drop " + std::to_string(event.paths.size()));
    Guarded([&] { form->HandleDropFiles(event.paths); });
  } else if (event.kind == Event::kClick) {
    Guarded([&] { form->HandleCommand(event.id); });
  } else {
    Guarded([&] { form->HandleClose(); });
  }
}

}  // namespace

namespace headless {

// Handles are bare pointers to windows the state owns. The forms therefore go first, while their
// windows exist, and pacing then forgets any handles still waiting to be drawn.
void Reset() {
  Application().DestroyForms();
  Application() = TApplication();
  state() = State();
  pacing::Reset();
}

void SetModulePath(const std::string& path) { state().modulePath = path; }
void AnswerDialog(DialogAnswer answer) { state().answers.push_back(std::move(answer)); }
void Click(int id) { state().loopEvents.push_back({Event::kClick, id, {}, {}}); }
void Close() { state().loopEvents.push_back({Event::kClose, 0, {}, {}}); }
void ClickDuringProcessMessages(int call, int id) { state().duringEvents.insert({call, {Event::kClick, id, {}, {}}}); }
void CloseDuringProcessMessages(int call) { state().duringEvents.insert({call, {Event::kClose, 0, {}, {}}}); }
void RunDuringProcessMessages(int call, std::function<void()> action) {
  state().duringEvents.insert({call, {Event::kAction, 0, std::move(action), {}}});
}

void Drop(std::vector<std::string> paths) { state().loopEvents.push_back({Event::kDrop, 0, {}, std::move(paths)}); }
void DropDuringProcessMessages(int call, std::vector<std::string> paths) {
  state().duringEvents.insert({call, {Event::kDrop, 0, {}, std::move(paths)}});
}
void SetArguments(std::vector<std::string> arguments) { state().arguments = std::move(arguments); }
void SetInFront(bool inFront) { state().inFront = inFront; }
void AdvanceClock(uint32_t milliseconds) { state().clock += milliseconds; }
void SetDrawingCost(uint32_t milliseconds) { state().drawingCost = milliseconds; }

void SetDpi(int dpi) { state().dpi = dpi; }

void MoveToDpi(int dpi) {
  // The resolution set by SetDpi is left as it was, so a form created later still opens at that
  // one.
  if (TForm* form = Application().MainForm()) LayOut(*form->handle(), dpi);
}

// Indexing creates the key with no values if it is new, and leaves the values of an existing key
// alone.
void AddRegistryKey(const std::string& key) { state().registry[KeyName(key)]; }

void SetRegistryValue(const std::string& key, const std::string& name, uint32_t type,
                      const std::string& data) {
  state().registry[KeyName(key)][name] = {type, data};
}

const std::vector<std::string>& Log() { return state().log; }
const std::vector<DialogRequest>& DialogRequests() { return state().requests; }
int ProcessMessagesCalls() { return state().processCalls; }
std::optional<int> ExitCode() { return state().exitCode; }

// Once the main form is gone, the lookup falls back to the form destroyed last.
const NativeWindow* Control(int id) {
  TForm* form = Application().MainForm();
  if (form) return form->ChildHandle(id);
  return state().destroyed.empty() ? nullptr : native::ChildWindow(state().destroyed.back().get(), id);
}

}  // namespace headless

namespace native {

Handle CreateFormWindow(const FormResource& resource, TForm& form) {
  auto window = std::make_unique<NativeWindow>();
  window->form = &form;
  window->text = resource.caption;
  for (size_t at = 0; at < resource.controlCount; ++at) {
    const ControlResource& control = resource.controls[at];
    auto child = std::make_unique<NativeWindow>();
    child->form = &form;
    child->id = control.id;
    child->resource = control;
    child->text = control.caption ? control.caption : "";
    child->enabled = control.enabled;
    child->visible = true;
    child->min = control.min;
    child->max = control.max;
    // A bar starts at the low end of its range, set directly and so without a log line.
    child->position = control.min;
    window->children.push_back(std::move(child));
  }
  window->formResource = &resource;
  LayOut(*window, state().dpi);
  state().forms.push_back(std::move(window));
  // The handle stays valid when the vector grows, because only the owning pointers move, not the
  // windows.
  return state().forms.back().get();
}

Handle ChildWindow(Handle form, int id) {
  for (auto& child : form->children) {
    if (child->id == id) return child.get();
  }
  return nullptr;
}

void ShowFormWindow(Handle form) { form->visible = true; }

// Ownership moves to the destroyed list, so the handle still points to a live window until Reset.
// An unknown handle changes nothing.
void DestroyFormWindow(Handle form) {
  auto& forms = state().forms;
  for (auto at = forms.begin(); at != forms.end(); ++at) {
    if (at->get() == form) {
      state().destroyed.push_back(std::move(*at));
      forms.erase(at);
      return;
    }
  }
}

// A form's own id is 0, so a new caption is logged as "text 0 ...".
void SetText(Handle window, const std::string& text) {
  window->text = text;
  Record("text " + std::to_string(window->id) + " " + text);
}

std::string Text(Handle window) { return window->text; }
void FitToText(Handle) {}

void SetEnabled(Handle window, bool enabled) {
  window->enabled = enabled;
  Record("enabled " + std::to_string(window->id) + (enabled ? " 1" : " 0"));
}

bool Enabled(Handle window) { return window->enabled; }

// As a progress bar does, the position is kept inside the range.
void SetRange(Handle window, int32_t min, int32_t max) {
  // A position still waiting belongs to the old range, so it is drawn before the range changes.
  pacing::DrawWaiting();
  window->min = min;
  window->max = max;
  window->position = std::min(std::max(window->position, min), max);
  Record("range " + std::to_string(window->id) + " " + std::to_string(min) + " " + std::to_string(max));
}

int32_t RangeMin(Handle window) { return window->min; }
int32_t RangeMax(Handle window) { return window->max; }

// "position" is the value the program set; "draw" what the bar shows when its pace allows.
void SetPosition(Handle window, int32_t position) {
  // With a range of 0 to 10, setting 12 stores and logs 10. The stored value is exact at once; if
  // a drawing is due, its "draw" line follows the "position" line.
  window->position = std::min(std::max(position, window->min), window->max);
  Record("position " + std::to_string(window->id) + " " + std::to_string(window->position));
  pacing::Set(window, window->position);
}

uint32_t Milliseconds() { return state().clock; }

void DrawPosition(Handle bar, int32_t position) {
  // pacing::DrawWaiting reads the clock before and after drawing, so this step is the time it
  // measures. With one bar and a cost of 5, the next wait is 40 * 5 = 200 ms.
  state().clock += state().drawingCost;
  bar->drawn = position;
  Record("draw " + std::to_string(bar->id) + " " + std::to_string(position));
}

std::vector<std::string> CommandLineArguments() { return state().arguments; }

void AcceptFiles(Handle form, bool accept) {
  form->acceptsFiles = accept;
  Record(std::string("accept ") + (accept ? "1" : "0"));
}

void ShowTaskbarProgress(Handle, TaskbarState taskbar, uint64_t done, uint64_t total) {
  // No figures are logged for this state; of the others, everything but kError is logged as
  // normal.
  if (taskbar == TaskbarState::kNone) return Record("taskbar none");
  Record(std::string("taskbar ") + (taskbar == TaskbarState::kError ? "error " : "normal ") + std::to_string(done) +
         " " + std::to_string(total));
}

bool InFront(Handle) { return state().inFront; }

void Flash(Handle, bool on) { Record(std::string("flash ") + (on ? "1" : "0")); }

int32_t Position(Handle window) { return window->position; }

void InitializeSystem() {}

std::string ModulePath() {
  return state().modulePath.empty() ? platform::ModulePath() : state().modulePath;
}

std::string LowerCase(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

void ShowBox(BoxKind kind, const std::string& text, const std::string& caption, bool terminating) {
  // Puts the "draw" lines ahead of the box's line in the log. The box itself returns at once.
  pacing::DrawWaiting();
  Record(std::string(kind == BoxKind::kFailure ? "failure " : "box ") + caption + "|" + text +
         (terminating ? " (closed at once)" : ""));
}

void Beep(unsigned type) { Record("beep " + std::to_string(type)); }

// Throws instead of ending the process, so the test carries on. Run catches the exception and
// keeps the code for ExitCode; code between the two must let it through.
void EndProcess(int exitCode) {
  Record("exit " + std::to_string(exitCode));
  throw ProcessExit{exitCode};
}

}  // namespace native

// Returns when the queue is empty, where a real message loop would wait for more input. After
// Terminate, the events not yet delivered stay in the queue.
void TApplication::Run(const std::function<void()>& atStart) {
  if (mainForm_) mainForm_->Show();
  try {
    if (atStart) Guarded(atStart);
    while (!terminated_ && !state().loopEvents.empty()) {
      pacing::DrawWaiting();
      // Copied and removed before delivery, because a handler may itself change the queue and a
      // reference to the front would not outlive the pop.
      Event event = state().loopEvents.front();
      state().loopEvents.pop_front();
      Deliver(event);
    }
    pacing::DrawWaiting();
  } catch (const ProcessExit& exit) {
    state().exitCode = exit.exitCode;
    terminated_ = true;
  }
}

void TApplication::ProcessMessages() {
  // Counted before delivery, so a handler that processes messages again during call 3 makes call 4
  // and gets the events filed under 4.
  int call = ++state().processCalls;
  auto range = state().duringEvents.equal_range(call);
  // Collected first, so an event that an action files under the current call number is not
  // delivered in this pass.
  std::vector<Event> due;
  for (auto at = range.first; at != range.second; ++at) due.push_back(at->second);
  for (const Event& event : due) Deliver(event);
  pacing::DrawWaitingIfDue();
}

void TApplication::Terminate() { terminated_ = true; }

bool TOpenDialog::Execute() {
  pacing::DrawWaiting();
  Record("dialog");
  // Recorded before the answer is looked up, so cancelled and failed dialogs leave a request too.
  state().requests.push_back({Filter, FilterIndex, Options, InitialDir});
  files_.clear();
  // With no scripted answer left, the dialog counts as cancelled, and Files() is already empty.
  if (state().answers.empty()) return false;
  headless::DialogAnswer answer = state().answers.front();
  state().answers.pop_front();
  if (answer.kind != headless::DialogAnswer::kChoose) return false;
  files_ = answer.files;
  return true;
}

bool TRegistry::OpenKey(const std::string& key) {
  // Closing first means a failed open leaves no key open, rather than the previous one.
  CloseKey();
  // Only one leading backslash is dropped for the log line; KeyName strips the rest for the
  // lookup.
  std::string path = !key.empty() && key[0] == '\\' ? key.substr(1) : key;
  Record("regopen " + path);
  auto& registry = state().registry;
  auto found = registry.find(KeyName(path));
  if (found == registry.end()) return false;
  key_ = reinterpret_cast<uintptr_t>(&found->second);
  return true;
}

bool TRegistry::ValueExists(const std::string& name) {
  return key_ && reinterpret_cast<RegistryKey*>(key_)->count(name) != 0;
}

std::string TRegistry::ReadString(const std::string& name) {
  if (!key_) return {};
  auto& values = *reinterpret_cast<RegistryKey*>(key_);
  auto found = values.find(name);
  // The check for empty data comes before the type check, so a kRegDword value without data reads
  // as "" and raises nothing.
  if (found == values.end() || found->second.data.empty()) return {};
  if (found->second.type != kRegSz && found->second.type != kRegExpandSz) throw Failure(WrongTypeText(name));
  return found->second.data;
}

// The state owns the key's values, so there is nothing to release, only an address to forget.
void TRegistry::CloseKey() { key_ = 0; }

}  // namespace ui
