// kva2wav's words for counted things: "1 entry", "2 entries", "0 files".
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// `count` and its noun, singular for exactly one and plural otherwise, zero included.
inline std::string Counted(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

inline std::string Entries(uint64_t count) { return Counted(count, "entry", "entries"); }
inline std::string Files(uint64_t count) { return Counted(count, "file", "files"); }

}  // namespace cli
