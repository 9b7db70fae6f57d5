// UTF-8 <-> UTF-16 through the system's converters, and the wide form of paths.
#include <windows.h>

#include "platform/utf.h"

namespace platform {

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures and the second fills. With the length passed explicitly, no
  // terminator is counted and zero characters inside the text survive.
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(), length,
                      nullptr, nullptr);
  return narrow;
}

std::wstring ExtendedPath(const std::wstring& fullPath) {
  std::wstring path = fullPath;
  // The extended form takes a slash as an ordinary character, so separators must be backslashes
  // before a prefix goes on.
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  bool slashes = path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
  // Already prefixed, so a second prefix would break it; the argument is returned with its slashes
  // untouched.
  if (slashes && path.size() >= 4 && (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\') return fullPath;
  bool drive = path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
               path[1] == L':' && path[2] == L'\\';
  if (drive) return L"\\\\?\\" + path;
  // The two leading backslashes give way to the prefix: \\server\share\a becomes
  // \\?\UNC\server\share\a.
  if (slashes && path.size() >= 3 && path[2] != L'\\') return L"\\\\?\\UNC\\" + path.substr(2);
  return fullPath;
}

std::wstring WidePath(const std::string& path) {
  std::wstring wide = Widen(path);
  if (wide.empty()) return wide;
  // Dots, "..", separators and trailing spaces resolved as the system resolves a plain path; the
  // extended form would take them literally.
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  // The measuring call counts the terminator and the filling call does not: for C:\a they return 5
  // and 4. A length of `size` or more means the path outgrew the buffer in between, as when the
  // current directory changes; the path is then returned as given, only widened.
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  return ExtendedPath(full);
}

}  // namespace platform
