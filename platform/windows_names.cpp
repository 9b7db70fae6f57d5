// The names Windows can hold, as plain rules on UTF-8 with no call to the system: the Windows build
// and the web build (whose output may be copied onto Windows) share them.
#include <cstring>

#include "platform/names.h"

namespace platform {

bool IsDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
    if (base == device) return true;
  }
  if (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0) return false;
  std::string digit = base.substr(3);
  // Windows counts the superscripts ¹ ² ³ as port numbers too.
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

std::string SafeFileName(const std::string& name) {
  std::string safe = name;
  for (char& c : safe) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte >= 0x01 && byte <= 0x1F) || (c != '\0' && std::strchr("<>\"|?*", c) != nullptr)) c = '_';
  }
  // The system drops trailing dots and spaces from the last part of a path, so a name ending in
  // them would name another file or folder.
  for (size_t at = safe.size(); at > 0 && (safe[at - 1] == '.' || safe[at - 1] == ' '); --at) safe[at - 1] = '_';
  return IsDeviceName(safe) ? "_" + safe : safe;
}

}  // namespace platform
