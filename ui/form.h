// A form and its resource: one declarative description of the window (size, border icons,
// caption, font) and of its controls, from which the form creates its window, always with a fixed
// single border and centred on the desktop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/window.h"

namespace ui {

class TButton;

enum class ControlKind { kLabel, kButton, kProgressBar };
enum BorderIcon : unsigned { kSystemMenu = 1, kMinimize = 2 };

inline constexpr uint8_t kShiftJisCharset = 128;  // SHIFTJIS_CHARSET

struct FontResource {
  const char* name;
  uint8_t charset;
  int height;  // negative: character height in pixels at 96 dpi
};

struct ControlResource {
  ControlKind kind;
  int id;
  int left, top, width, height;
  const char* caption;
  bool enabled;
  int tabOrder;      // -1 for a control that takes no focus
  bool autoSize;     // labels: size to the text from the left edge
  int32_t min, max;  // progress bars
  FontResource font; // name nullptr: the form's font
};

struct FormResource {
  const char* className;
  const char* caption;
  int clientWidth, clientHeight;
  unsigned borderIcons;
  FontResource font;
  const ControlResource* controls;
  size_t controlCount;
};

// The resource's figures are pixels at 96 dots per inch; a window on a display of another
// resolution shows them multiplied by dpi / 96, rounded half away from zero as MulDiv rounds.
inline constexpr int kDesignDpi = 96;
int ScaleToDpi(int pixels, int dpi);

struct ControlLayout {
  int id;
  int left, top, width, height;
  int fontHeight;  // 0: the form's font
};

struct FormLayout {
  int clientWidth, clientHeight;
  int fontHeight;
  std::vector<ControlLayout> controls;  // in the resource's order
};

// Always from the resource, never from an earlier layout, so that moving between displays
// does not let rounding accumulate.
FormLayout LayoutAt(const FormResource& resource, int dpi);

class TForm {
 public:
  explicit TForm(const FormResource& resource);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  Handle handle() const { return handle_; }
  std::string Caption() const { return native::Text(handle_); }
  Handle ChildHandle(int id) const { return native::ChildWindow(handle_, id); }
  void Show() { native::ShowFormWindow(handle_); }

  // Entry points of the backends' message handling; failures are caught there.
  void HandleCommand(int id);
  void HandleClose();
  void HandleDropFiles(const std::vector<std::string>& paths);

  // Whether the window takes files and folders dropped on it; it does not until told.
  void AcceptFiles(bool accept);
  // The dropped paths, in the order the system gives them.
  std::function<void(const std::vector<std::string>& paths)> OnDropFiles;

 private:
  friend class TButton;
  Handle handle_;
  std::map<int, TButton*> buttons_;
};

}  // namespace ui
