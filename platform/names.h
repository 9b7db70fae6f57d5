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
#elif defined(__EMSCRIPTEN__)
// The browser's files take Windows' delimiters, since what the page saves may be copied onto
// Windows, and its own file system's separator.
inline constexpr char kPathSeparator = '/';
inline bool IsPathDelimiter(char c) { return c == '\\' || c == '/' || c == ':'; }
#else
inline constexpr char kPathSeparator = '/';
inline bool IsPathDelimiter(char c) { return c == '/'; }
#endif

// Decodes one CP932 character (one or two bytes) to UTF-8. False when the bytes are not a
// character of code page 932; `out` is then unchanged.
bool DecodeCp932Char(const uint8_t* bytes, size_t size, std::string* out);

// A key under which two paths are equal when the file system takes them for the same file (on
// Windows, and in the browser as on Windows, regardless of case).
std::string FileNameKey(const std::string& path);

// The name a file or folder named `name` (UTF-8) is written under. On Windows, and in the browser
// (whose output may be copied onto Windows), every character Windows cannot hold in a name
// (< > " | ? * and U+0001-U+001F) becomes '_', and so does each trailing dot or space; then a name
// it takes for a device gets '_' in front: CON.wav gives _CON.wav, "a. " gives a__. Elsewhere the
// name is kept as it is.
std::string SafeFileName(const std::string& name);

// Whether the system takes the file name `name` for a device rather than a file (Windows, and the
// browser as Windows: CON, NUL, COM1, ... before the first dot, trailing spaces dropped, in any case).
bool IsDeviceName(const std::string& name);

// Full path of the running program, UTF-8.
std::string ModulePath();

}  // namespace platform
