// Path routines the form needs beyond platform/paths.h.
#pragma once

#include <string>

#include "platform/names.h"
#include "platform/paths.h"

namespace ui {

// `folder` ending in exactly one path delimiter.
inline std::string IncludeTrailingDelimiter(std::string folder) {
  while (folder.size() > 1 && platform::IsPathDelimiter(folder.back()) &&
         platform::IsPathDelimiter(folder[folder.size() - 2])) {
    folder.pop_back();
  }
  return platform::JoinPath(folder, "");
}

}  // namespace ui
