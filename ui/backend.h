// What the two backends implement for the application object, and the guard they run every
// message handler in.
#pragma once

#include <exception>
#include <string>

#include "ui/application.h"

namespace ui {

namespace native {
enum class BoxKind { kMessage, kFailure };
void InitializeSystem();
std::string ModulePath();
std::string LowerCase(const std::string& text);
void ShowBox(BoxKind kind, const std::string& text, const std::string& caption, bool terminating);
void Beep(unsigned type);
[[noreturn]] void EndProcess(int exitCode);
}  // namespace native

// Runs `handler` as a message handler: a failure it raises goes to the failure box instead of
// unwinding into the system's code.
template <class Handler>
void Guarded(Handler&& handler) {
  try {
    handler();
  } catch (const ProcessExit&) {
    throw;
  } catch (const std::exception& failure) {
    Application().ShowFailure(failure.what());
  } catch (...) {
    Application().ShowFailure("Unknown failure");
  }
}

}  // namespace ui
