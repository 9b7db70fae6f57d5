// Entry names are CP932 byte strings. The tests for separators and dots walk them character by
// character, so a trail byte 0x5C is never taken for a backslash; then the name is decoded once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace convert {

bool IsCp932LeadByte(uint8_t byte);
// Length of the CP932 character at the start of `bytes` (1 or 2; a lone lead byte at the end is 1).
size_t Cp932CharLength(std::string_view bytes);

// Decodes CP932 to UTF-8. A character that does not decode, and the byte 0x80, become "_XX" for
// each of their bytes (upper-case hex), so every name still gives a file name.
std::string DecodeCp932(std::string_view bytes);

// The output file name of an entry: the name with its extension replaced by ".wav" (or ".wav"
// appended), decoded to UTF-8, in the form the system can hold (platform::SafeFileName). Empty when the name holds a backslash, slash or colon, which
// would make it more than a file name inside the output folder.
std::optional<std::string> WaveFileName(std::string_view cp932Name);

}  // namespace convert
