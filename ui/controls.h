// The form's controls: label, button and progress bar, each a few one-line calls on its window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/pacing.h"
#include "ui/window.h"

namespace ui {

class TControl {
 public:
  TControl(TForm& owner, int id);
  Handle handle() const { return handle_; }
  int id() const { return id_; }
  bool Enabled() const { return native::Enabled(handle_); }
  void SetEnabled(bool enabled) { native::SetEnabled(handle_, enabled); }

 private:
  Handle handle_;
  int id_;
};

class TLabel : public TControl {
 public:
  using TControl::TControl;
  std::string Caption() const { return native::Text(handle()); }
  void SetCaption(const std::string& text) {
    // A new status never shows beside progress bars that have not caught up with it.
    pacing::DrawWaiting();
    native::SetText(handle(), text);
    native::FitToText(handle());
  }
};

class TButton : public TControl {
 public:
  TButton(TForm& owner, int id);
  std::string Caption() const { return native::Text(handle()); }
  // Runs OnClick as a press of the button does; a disabled button ignores it.
  void Click() { if (Enabled() && OnClick) OnClick(this); }

  std::function<void(TButton* sender)> OnClick;
};

class TProgressBar : public TControl {
 public:
  using TControl::TControl;
  int32_t Min() const { return native::RangeMin(handle()); }
  int32_t Max() const { return native::RangeMax(handle()); }
  int32_t Position() const { return native::Position(handle()); }
  // A maximum below the minimum raises a Failure.
  void SetMax(int32_t max);
  void SetPosition(int32_t position) { native::SetPosition(handle(), position); }
};

}  // namespace ui
