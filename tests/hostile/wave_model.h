// An independent model of the WAV files a run must leave, built from the format's layout rather
// than by the core's code: how far the index can be walked, each entry's file name, cut where it
// is longer than the system holds, and for each file name the last intact sound entry of at least
// 56 bytes whose name is a plain file name. Shared by the hostile tests and the fuzz targets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "convert/archive.h"
#include "platform/names.h"

namespace hostile {

using Bytes = std::vector<uint8_t>;
// File name (as the file system compares names) -> contents.
using Folder = std::map<std::string, Bytes>;

inline void PutLE(Bytes& to, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) to.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline uint32_t GetLE(const uint8_t* at, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

inline Bytes ModelWave(const uint8_t* data, uint32_t size) {
  Bytes wave;
  wave.insert(wave.end(), {'R', 'I', 'F', 'F'});
  PutLE(wave, size - 20, 4);
  wave.insert(wave.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLE(wave, 16, 4);
  PutLE(wave, 1, 2);
  PutLE(wave, GetLE(data + 38, 2), 2);
  PutLE(wave, GetLE(data + 40, 4), 4);
  PutLE(wave, GetLE(data + 44, 4), 4);
  PutLE(wave, GetLE(data + 48, 2), 2);
  PutLE(wave, GetLE(data + 50, 2), 2);
  wave.insert(wave.end(), {'d', 'a', 't', 'a'});
  PutLE(wave, size - 56, 4);
  wave.insert(wave.end(), data + 56, data + size);
  return wave;
}

// The file name of an entry named `name` (CP932 bytes), or false when the name holds a backslash,
// slash or colon outside a double-byte character: the extension from the last such dot is
// replaced by ".wav", characters the system cannot decode (and the byte 0x80, which Windows would
// make a control character) become _XX for each of their bytes, and the system's own limits on
// names apply last.
inline bool ModelFileName(std::string_view name, std::string* file) {
  auto lead = [](uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); };
  std::vector<std::string_view> chars;
  for (size_t at = 0; at < name.size();) {
    size_t width = at + 1 < name.size() && lead(static_cast<uint8_t>(name[at])) ? 2 : 1;
    chars.push_back(name.substr(at, width));
    at += width;
  }
  size_t stemChars = chars.size();
  for (size_t n = 0; n < chars.size(); ++n) {
    if (chars[n] == "\\" || chars[n] == "/" || chars[n] == ":") return false;
    if (chars[n] == ".") stemChars = n;
  }
  std::string decoded;
  for (size_t n = 0; n < stemChars; ++n) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(chars[n].data());
    if (bytes[0] < 0x80) {
      decoded += chars[n];
    } else if (bytes[0] == 0x80 || !platform::DecodeCp932Char(bytes, chars[n].size(), &decoded)) {
      for (uint8_t b : chars[n]) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "_%02X", b);
        decoded += hex;
      }
    }
  }
  *file = platform::SafeFileName(decoded + ".wav");
  return true;
}

// How many entries a walk reaches in the part of the index block inside the file (`size` bytes).
inline size_t ModelWalkable(const uint8_t* file, size_t size) {
  if (size < 32) return 0;
  uint64_t count = GetLE(file + 16, 4), at = GetLE(file + 20, 4);
  uint64_t end = at + GetLE(file + 24, 4);
  if (end > size) end = size;
  size_t walked = 0;
  for (; walked < count && at + 20 <= end; ++walked) {
    at += 20 + (GetLE(file + at + 8, 4) >> 8);
    if (at > end) break;
  }
  return walked;
}

// What the running system holds in one file name: 255 UTF-16 units on Windows, 255 bytes elsewhere.
// `name` is well-formed UTF-8.
inline size_t ModelNameUnits(const std::string& name) {
  size_t units = 0;
  for (size_t at = 0; at < name.size();) {
    auto lead = static_cast<uint8_t>(name[at]);
    size_t bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
#ifdef _WIN32
    units += bytes == 4 ? 2 : 1;
#else
    units += bytes;
#endif
    at += bytes;
  }
  return units;
}
constexpr size_t kModelNameLimit = 255;

// `stem` cut to its longest start of whole characters that leaves room for `tail`, then `tail`.
inline std::string ModelCutName(const std::string& stem, const std::string& tail) {
  std::string cut;
  for (size_t at = 0; at < stem.size();) {
    auto lead = static_cast<uint8_t>(stem[at]);
    size_t bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::string longer = cut + stem.substr(at, bytes);
    if (ModelNameUnits(longer + tail) > kModelNameLimit) break;
    cut = longer;
    at += bytes;
  }
  return cut + tail;
}

// The file name of each entry of `table` that gives one (by index), as written: a name longer than
// the system holds is cut before its ".wav", and gets " (2)", " (3)", ... while another name that
// fits, or an earlier cut one, has that name. Entries whose data lies outside the file give none.
inline std::map<size_t, std::string> ModelFileNames(size_t size, const convert::ArchiveTable& table) {
  std::map<size_t, std::string> names;
  for (size_t n = 0; n < table.entries.size(); ++n) {
    const convert::IndexEntry& entry = table.entries[n];
    if (entry.dataSize < 56 || uint64_t{entry.dataOffset} + entry.dataSize > size) continue;
    std::string name;
    if (ModelFileName(table.Name(entry), &name)) names[n] = name;
  }
  std::map<std::string, std::string> taken;  // by key: the name that holds it
  for (const auto& [n, name] : names) {
    if (ModelNameUnits(name) <= kModelNameLimit) taken[platform::FileNameKey(name)] = name;
  }
  std::map<std::string, std::string> cutFor;  // by the key of the whole name
  for (auto& [n, name] : names) {
    if (ModelNameUnits(name) <= kModelNameLimit) continue;
    std::string key = platform::FileNameKey(name);
    if (cutFor.count(key) == 0) {
      std::string stem = name.substr(0, name.size() - 4);
      std::string cut = ModelCutName(stem, ".wav");
      for (int number = 2; taken.count(platform::FileNameKey(cut)) != 0; ++number) {
        cut = ModelCutName(stem, " (" + std::to_string(number) + ").wav");
      }
      taken[platform::FileNameKey(cut)] = cut;
      cutFor[key] = cut;
    }
    name = cutFor[key];
  }
  return names;
}

// The folder that converting the first `count` entries of `table` (read from `file` of `size`
// bytes) leaves: entries whose data lies outside the file give nothing.
inline Folder ModelFolder(const uint8_t* file, size_t size, const convert::ArchiveTable& table, size_t count) {
  Folder model;
  const std::map<size_t, std::string> names = ModelFileNames(size, table);
  for (const auto& [n, name] : names) {
    if (n >= count) break;
    const convert::IndexEntry& entry = table.entries[n];
    const uint8_t* data = file + entry.dataOffset;
    if (std::memcmp(data + 4, "WAV\0", 4) != 0) continue;
    model[platform::FileNameKey(name)] = ModelWave(data, entry.dataSize);
  }
  return model;
}

}  // namespace hostile
