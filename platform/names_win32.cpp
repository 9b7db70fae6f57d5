// CP932 decoding through MultiByteToWideChar(932), and the program's path from its module.
#include <windows.h>

#include <cstring>

#include "platform/names.h"
#include "platform/utf.h"

namespace platform {

bool DecodeCp932Char(const uint8_t* bytes, size_t size, std::string* out) {
  if (size == 0 || size > 2) return false;
  wchar_t wide[2];
  int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes),
                                   static_cast<int>(size), wide, 2);
  if (length <= 0) return false;
  out->append(Narrow(std::wstring(wide, static_cast<size_t>(length))));
  return true;
}

std::string FileNameKey(const std::string& path) {
  // NTFS compares names without regard to case.
  std::wstring wide = Widen(path);
  CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return Narrow(wide);
}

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

std::string ModulePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return Narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
