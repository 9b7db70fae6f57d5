// UTF-8 <-> UTF-16 at the boundary of the wide Win32 functions.
#pragma once

#include <string>

namespace platform {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

// A full path in the form that lifts the 260-character limit: \\?\C:\... for a drive path,
// \\?\UNC\server\share\... for a network path. Paths already in a \\?\ or \\.\ form,
// and paths that are not absolute, are returned as they are.
std::wstring ExtendedPath(const std::wstring& fullPath);

// `path` (UTF-8, absolute or relative) as the wide file functions take it: made absolute as the
// system would, then in its extended form.
std::wstring WidePath(const std::string& path);

}  // namespace platform
