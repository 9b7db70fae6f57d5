// What both backends share: the failure box text, the title, the form's layout at a display
// scale, form creation and dispatch, the progress bar's range checks and the registry's failure
// text.
#include "platform/files.h"
#include "platform/paths.h"
#include "ui/backend.h"
#include "ui/controls.h"
#include "ui/desktop.h"
#include "ui/failure.h"
#include "ui/form.h"
#include "ui/registry.h"

namespace ui {

std::string FailureBoxText(const std::string& text) {
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}

std::string WrongTypeText(const std::string& name) { return "'" + name + "' のデータ型が不正です"; }

std::string TitleFromPath(const std::string& path) {
  std::string name = platform::FileNamePart(path);
  name = name.substr(0, name.find('.'));
  if (name.empty()) return name;
  // The first character may take several bytes; the rest is lowered as one text.
  size_t first = 1;
  while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80) ++first;
  return name.substr(0, first) + native::LowerCase(name.substr(first));
}

TApplication& Application() {
  static TApplication application;
  return application;
}

void TApplication::Initialize() {
  native::InitializeSystem();
  exeName_ = native::ModulePath();
  title_ = TitleFromPath(exeName_);
}

void TApplication::DestroyForms() {
  mainForm_ = nullptr;
  while (!forms_.empty()) forms_.pop_back();
}

void TApplication::ShowFailure(const std::string& text) {
  auto show = [&] { native::ShowBox(native::BoxKind::kFailure, FailureBoxText(text), title_, terminated_); };
  if (mainForm_) {
    WithTaskbarError(*mainForm_, show);
  } else {
    show();
  }
}

void ShowMessage(const std::string& text) {
  native::ShowBox(native::BoxKind::kMessage, text, Application().Title(), Application().Terminated());
}

void MessageBeep(unsigned type) { native::Beep(type); }

void EndProcess(int exitCode) {
  // The process ends without unwinding: the runs under way leave no empty folder of theirs.
  platform::RemoveTemporaryFolders();
  native::EndProcess(exitCode);
}

int ScaleToDpi(int pixels, int dpi) {
  int64_t product = static_cast<int64_t>(pixels) * dpi;
  int64_t half = kDesignDpi / 2;
  return static_cast<int>((product < 0 ? product - half : product + half) / kDesignDpi);
}

FormLayout LayoutAt(const FormResource& resource, int dpi) {
  FormLayout layout{ScaleToDpi(resource.clientWidth, dpi), ScaleToDpi(resource.clientHeight, dpi),
                    ScaleToDpi(resource.font.height, dpi), {}};
  for (size_t at = 0; at < resource.controlCount; ++at) {
    const ControlResource& control = resource.controls[at];
    layout.controls.push_back({control.id, ScaleToDpi(control.left, dpi), ScaleToDpi(control.top, dpi),
                               ScaleToDpi(control.width, dpi), ScaleToDpi(control.height, dpi),
                               control.font.name ? ScaleToDpi(control.font.height, dpi) : 0});
  }
  return layout;
}

TForm::TForm(const FormResource& resource) : handle_(native::CreateFormWindow(resource, *this)) {}

TForm::~TForm() {
  detail::ForgetTaskbar(handle_);
  native::DestroyFormWindow(handle_);
}

void TForm::HandleCommand(int id) {
  auto button = buttons_.find(id);
  if (button != buttons_.end()) button->second->Click();
}

// Closing the main form ends the application once the running handler returns.
void TForm::HandleClose() {
  if (Application().MainForm() == this) Application().Terminate();
}

TControl::TControl(TForm& owner, int id) : handle_(owner.ChildHandle(id)), id_(id) {}

TButton::TButton(TForm& owner, int id) : TControl(owner, id) { owner.buttons_[id] = this; }

void TProgressBar::SetMax(int32_t max) {
  if (max < Min()) throw Failure("'" + std::to_string(max) + "' はプロパティの有効な値ではありません");
  native::SetRange(handle(), Min(), max);
}

}  // namespace ui
