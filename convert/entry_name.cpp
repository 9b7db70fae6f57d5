#include "convert/entry_name.h"

#include "platform/names.h"

namespace convert {

bool IsCp932LeadByte(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

size_t Cp932CharLength(std::string_view bytes) {
  return bytes.size() >= 2 && IsCp932LeadByte(static_cast<uint8_t>(bytes[0])) ? 2 : 1;
}

std::string DecodeCp932(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (size_t at = 0; at < bytes.size();) {
    size_t length = Cp932CharLength(bytes.substr(at));
    auto first = static_cast<uint8_t>(bytes[at]);
    // ASCII is the same in CP932 and UTF-8; only the rest goes to the system's converter. A lone
    // 0x80 is no character: glibc refuses it, and Windows' code page 932 makes it the control
    // character U+0080, which has no place in a file name.
    if (first < 0x80) {
      text.push_back(static_cast<char>(first));
    } else if (first == 0x80 ||
               !platform::DecodeCp932Char(reinterpret_cast<const uint8_t*>(bytes.data() + at), length, &text)) {
      for (size_t i = 0; i < length; ++i) {
        auto byte = static_cast<uint8_t>(bytes[at + i]);
        text += '_';
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
      }
    }
    at += length;
  }
  return text;
}

std::optional<std::string> WaveFileName(std::string_view cp932Name) {
  size_t lastDot = std::string_view::npos;
  for (size_t at = 0; at < cp932Name.size();) {
    size_t length = Cp932CharLength(cp932Name.substr(at));
    if (length == 1) {
      char c = cp932Name[at];
      if (c == '\\' || c == '/' || c == ':') return std::nullopt;
      if (c == '.') lastDot = at;
    }
    at += length;
  }
  return platform::SafeFileName(DecodeCp932(cp932Name.substr(0, lastDot)) + ".wav");
}

}  // namespace convert
