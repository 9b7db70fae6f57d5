// What every fuzz target shares: a per-process scratch folder on which the checks run after each
// input, and an independent model of the WAV files a run must leave.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "convert/archive.h"
#include "convert/entry_name.h"

namespace fuzzkit {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Folder = std::map<std::string, Bytes>;

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

inline void Check(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

// A folder of this process under MIRUWAV_FUZZ_SCRATCH (default /dev/shm or the temp folder),
// so that parallel fuzz jobs never share one.
inline const fs::path& ScratchRoot() {
  static const fs::path root = [] {
    const char* base = std::getenv("MIRUWAV_FUZZ_SCRATCH");
    fs::path parent = base ? fs::path(base) : fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path folder = parent / ("miruwav-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
  }();
  return root;
}

inline Bytes ReadWhole(const fs::path& path) {
  Bytes bytes;
  if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(in);
  }
  return bytes;
}

// The plain files of a folder with their contents; anything else in it is a failed check.
inline Folder ReadFolder(const fs::path& folder) {
  Folder files;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error)) {
    Check(item.is_regular_file() && !item.is_symlink(), "not a plain file: " + item.path().string());
    files[item.path().filename().string()] = ReadWhole(item.path());
  }
  return files;
}

inline std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error)) names.push_back(item.path().filename().string());
  return names;
}

inline void PutLE(Bytes& to, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) to.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline uint32_t GetLE(const uint8_t* at, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

// The WAV file of one sound entry, built here from the layout rather than by the core's code.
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

// The folder that converting the first `count` entries of `table` must leave: for each file name,
// the last sound entry of at least 56 bytes whose name is a plain file name.
inline Folder ModelFolder(const uint8_t* file, const convert::ArchiveTable& table, size_t count) {
  Folder model;
  for (size_t n = 0; n < count && n < table.entries.size(); ++n) {
    const convert::IndexEntry& entry = table.entries[n];
    const uint8_t* data = file + entry.dataOffset;
    if (entry.dataSize < 56 || std::memcmp(data + 4, "WAV\0", 4) != 0) continue;
    auto name = convert::WaveFileName(entry.name);
    if (!name) continue;
    model[*name] = ModelWave(data, entry.dataSize);
  }
  return model;
}

inline void CheckFolder(const fs::path& folder, const Folder& model, const std::string& when) {
  Folder found = ReadFolder(folder);
  if (found == model) return;
  std::string detail = when + ": found";
  for (const auto& [name, bytes] : found) detail += " '" + name + "'(" + std::to_string(bytes.size()) + ")";
  detail += ", expected";
  for (const auto& [name, bytes] : model) detail += " '" + name + "'(" + std::to_string(bytes.size()) + ")";
  Fail(detail);
}

// A write may fail only for a name too long for the file system (255 bytes with the temporary's
// suffix); any other failure of a write into a fresh scratch folder is a finding.
inline bool NameTooLong(const std::string& path) {
  return fs::path(path).filename().string().size() + 24 > 255;
}

inline void EmptyFolder(const fs::path& folder) {
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error)) fs::remove_all(item.path(), error);
}

}  // namespace fuzzkit
