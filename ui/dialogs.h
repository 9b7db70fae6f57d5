// The open-file dialog: filter, filter index, options and initial folder in, the chosen files'
// full paths out, in the order the dialog gives them.
#pragma once

#include <string>
#include <vector>

namespace ui {

enum OpenOption : unsigned {
  ofHideReadOnly = 1u << 0,
  ofPathMustExist = 1u << 1,
  ofFileMustExist = 1u << 2,
  ofAllowMultiSelect = 1u << 3,
  ofEnableSizing = 1u << 4,
};

class TOpenDialog {
 public:
  static constexpr unsigned kDefaultOptions = ofHideReadOnly | ofEnableSizing;
  // The most characters the dialog's answer may take; a larger selection fails the dialog.
  static constexpr size_t kBufferSize = 65519;

  // Pairs of description and pattern, each separated by "|".
  std::string Filter;
  int FilterIndex = 1;
  unsigned Options = kDefaultOptions;
  std::string InitialDir;

  // Shows the dialog (Explorer style, owned by the main form). False when the user cancels or
  // the dialog fails.
  bool Execute();
  const std::vector<std::string>& Files() const { return files_; }

 private:
  std::vector<std::string> files_;
};

}  // namespace ui
