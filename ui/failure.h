// The window layer's failure: raised by its classes (a registry value of the wrong type, a
// progress bar refusing a value) and shown in the application's failure box.
#pragma once

#include <stdexcept>
#include <string>

namespace ui {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

// The failure box's text: a "." is added when the last character sorts above it.
std::string FailureBoxText(const std::string& text);

}  // namespace ui
