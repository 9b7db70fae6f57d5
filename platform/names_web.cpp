// Names in the browser: CP932 decoded from the table, and names compared as Windows compares them,
// since the saved folder may be copied onto Windows. The name rules are Windows' own
// (windows_names.cpp). The module runs in the browser and has no path of its own.
#include <cwctype>

#include "platform/cp932_table.h"
#include "platform/names.h"
#include "platform/utf8.h"

namespace platform {

bool DecodeCp932Char(const uint8_t* bytes, size_t size, std::string* out) {
  return DecodeCp932FromTable(bytes, size, out);
}

std::string FileNameKey(const std::string& path) {
  // Upper case per character, as CharUpperBuffW does it on UTF-16: a character outside the Basic
  // Multilingual Plane is two UTF-16 units there, which it leaves as they are.
  std::string key;
  key.reserve(path.size());
  for (size_t at = 0; at < path.size();) {
    uint32_t point = 0;
    if (!NextUtf8(path, &at, &point)) {
      key.push_back(path[at++]);
      continue;
    }
    if (point < 0x10000) point = static_cast<uint32_t>(std::towupper(static_cast<wint_t>(point)));
    AppendUtf8(point, &key);
  }
  return key;
}

std::string ModulePath() { return {}; }

}  // namespace platform
