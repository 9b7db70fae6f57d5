/*
 * Looks the code point up by byte value in the included tables, treats a zero entry as no
 * character, and appends to `out` only after a hit.
 */
#include "platform/cp932_table.h"

#include "platform/utf8.h"

namespace platform {
namespace {

#include "platform/cp932_table.inc"

}  // namespace

bool DecodeCp932FromTable(const uint8_t* bytes, size_t size, std::string* out) {
  uint32_t point = 0;
  if (size == 1) {
    point = bytes[0] < 0x80 ? bytes[0] : kCp932Single[bytes[0] - 0x80];
    if (point == 0 && bytes[0] != 0) return false;
  } else if (size == 2) {
    uint8_t lead = bytes[0];
    uint8_t trail = bytes[1];
    // Rows run on across both lead ranges: 0x9F gives 30, 0xE0 gives 31 and 0xFC gives 59.
    int row = lead >= 0x81 && lead <= 0x9F ? lead - 0x81 : lead >= 0xE0 && lead <= 0xFC ? lead - 0xE0 + 0x1F : -1;
    if (row < 0 || trail < 0x40 || trail > 0xFC) return false;
    point = kCp932Double[row][trail - 0x40];
    if (point == 0) return false;
  } else {
    return false;
  }
  AppendUtf8(point, out);
  return true;
}

}  // namespace platform
