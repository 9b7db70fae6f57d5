// The application object: start-up, the forms it owns, the message loop, processing of waiting
// messages, the terminate flag and the failure box; and the message box, beep and process end.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/form.h"

namespace ui {

class TApplication {
 public:
  // Prepares the system's controls and takes the title from the program file's name.
  void Initialize();
  // Creates a form; the first one created is the main form.
  template <class Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>();
    reference = form.get();
    if (!mainForm_) mainForm_ = form.get();
    forms_.push_back(std::move(form));
  }
  void DestroyForms();
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form, runs `atStart` (as a message handler, once the window is up) and handles
  // messages until the application is terminated.
  void Run(const std::function<void()>& atStart = nullptr);
  // Handles the messages that are waiting, then returns.
  void ProcessMessages();
  void Terminate();
  bool Terminated() const { return terminated_; }

  // The failure box: the text with its final ".", a stop icon, one OK button.
  void ShowFailure(const std::string& text);
  const std::string& Title() const { return title_; }
  const std::string& ExeName() const { return exeName_; }

 private:
  bool terminated_ = false;
  std::string title_;
  std::string exeName_;
  TForm* mainForm_ = nullptr;
  std::vector<std::unique_ptr<TForm>> forms_;
};

TApplication& Application();

// The title a program file gives: its name without folder, cut at its first dot, the first
// character kept and the rest in lower case.
std::string TitleFromPath(const std::string& path);

// A modal box with the text, one OK button and no icon, centred on the screen, captioned with
// the application's title. While the application terminates it closes at once.
void ShowMessage(const std::string& text);

inline constexpr unsigned kBeepExclamation = 0x30;  // MB_ICONEXCLAMATION
void MessageBeep(unsigned type);

// Ends the process with `exitCode`; nothing after it runs.
[[noreturn]] void EndProcess(int exitCode);

// The headless backend ends a "process" by unwinding to its message loop with this.
struct ProcessExit {
  int exitCode;
};

}  // namespace ui
