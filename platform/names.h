// Path syntax of the running system and the CP932 decoding of archive names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
// Where a file name starts in a path: after the last backslash, slash or colon.
inline bool IsPathDelimiter(char c) { return c == '\\' || c == '/' || c == ':'; }
#else
inline constexpr char kPathSeparator = '/';
inline bool IsPathDelimiter(char c) { return c == '/'; }
#endif

// Decodes one CP932 character (one or two bytes) to UTF-8. False when the bytes are not a
// character of code page 932; `out` is then unchanged.
bool DecodeCp932Char(const uint8_t* bytes, size_t size, std::string* out);

// A key under which two paths are equal when the file system takes them for the same file.
std::string FileNameKey(const std::string& path);

// Full path of the running program, UTF-8.
std::string ModulePath();

}  // namespace platform
