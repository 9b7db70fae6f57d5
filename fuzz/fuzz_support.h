// What every fuzz target shares: a per-process scratch folder, and the checks run on it after
// each input against the model of tests/hostile/wave_model.h.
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
#include "tests/hostile/wave_model.h"

namespace fuzzkit {

namespace fs = std::filesystem;
using hostile::Bytes;
using hostile::Folder;
using hostile::GetLE;
using hostile::ModelFolder;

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

inline void CheckFolder(const fs::path& folder, const Folder& model, const std::string& when) {
  Folder found = ReadFolder(folder);
  if (found == model) return;
  std::string detail = when + ": found";
  for (const auto& [name, bytes] : found) detail += " '" + name + "'(" + std::to_string(bytes.size()) + ")";
  detail += ", expected";
  for (const auto& [name, bytes] : model) detail += " '" + name + "'(" + std::to_string(bytes.size()) + ")";
  Fail(detail);
}

inline void EmptyFolder(const fs::path& folder) {
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error)) fs::remove_all(item.path(), error);
}

}  // namespace fuzzkit
