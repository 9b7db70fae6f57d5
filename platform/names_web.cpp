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

namespace {

// Upper case as CharUpperBuffW gives it, character by character (compared with Wine's on every
// character of the Basic Multilingual Plane): C's towupper, but only where the mapping goes both
// ways, since Windows leaves µ, ı, ſ, final sigma and the title-case digraphs as they are, and
// not for ß, whose capital Windows does not take; and the circled letters, which C leaves out.
// A character outside that plane is two UTF-16 units there, which it leaves as they are.
uint32_t UpperCase(uint32_t c) {
  if (c >= 0x24D0 && c <= 0x24E9) return c - 0x24D0 + 0x24B6;
  if (c >= 0x10000 || c == 0xDF) return c;
  auto upper = static_cast<uint32_t>(std::towupper(static_cast<wint_t>(c)));
  return static_cast<uint32_t>(std::towlower(static_cast<wint_t>(upper))) == c ? upper : c;
}

}  // namespace

std::string FileNameKey(const std::string& path) {
  std::string key;
  key.reserve(path.size());
  for (size_t at = 0; at < path.size();) {
    uint32_t point = 0;
    if (!NextUtf8(path, &at, &point)) {
      key.push_back(path[at++]);
      continue;
    }
    AppendUtf8(UpperCase(point), &key);
  }
  return key;
}

std::string ModulePath() { return {}; }

}  // namespace platform
