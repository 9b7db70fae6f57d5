// UTF-8 <-> UTF-16 at the boundary of the wide Win32 functions.
#pragma once

#include <string>

namespace platform {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

}  // namespace platform
