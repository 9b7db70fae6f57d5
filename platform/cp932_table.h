// CP932 decoding from a table made from glibc's converter, for systems that have none of their own
// (the browser).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Decodes one CP932 character (one or two bytes) to UTF-8 as glibc's CP932 converter does. False
// when glibc refuses the bytes; `out` is then unchanged.
bool DecodeCp932FromTable(const uint8_t* bytes, size_t size, std::string* out);

}  // namespace platform
