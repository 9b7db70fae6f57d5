// CP932 decoding through MultiByteToWideChar(932), and the program's path from its module.
#include <windows.h>

#include "platform/names.h"
#include "platform/utf.h"

namespace platform {

bool DecodeCp932Char(const uint8_t* bytes, size_t size, std::string* out) {
  if (size == 0 || size > 2) return false;
  wchar_t wide[2];
  // With MB_ERR_INVALID_CHARS an invalid byte sequence makes the call return 0 instead of yielding
  // a substitute character, which is how false is reached below.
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

std::string ModulePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A buffer too small gives a cut-off path and a length equal to the buffer's size, so only a
    // smaller length proves the path whole; otherwise the buffer doubles, 260 to 520 to 1040, and
    // the call is repeated.
    if (length < buffer.size()) {
      buffer.resize(length);
      return Narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
