// Shared by the hostile tests: snapshots of a folder tree (to prove nothing changed outside the
// output folder), the files of a folder keyed as the file system compares names, and paths.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/extract.h"
#include "platform/files.h"
#include "platform/names.h"
#include "tests/hostile/wave_model.h"
#include "tests/support/recording_front_end.h"
#include "tests/support/scratch.h"

namespace hostile {

namespace fs = std::filesystem;

inline fs::path Native(const std::string& utf8) { return fs::u8path(utf8); }

inline std::string Utf8(const fs::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Every path under `root` (relative, UTF-8, "/"-separated, folders ending in "/") with its
// contents, leaving out the subtree `skip`. Symbolic links are recorded as links, never followed.
inline std::map<std::string, Bytes> Snapshot(const std::string& root, const std::string& skip = "") {
  std::map<std::string, Bytes> tree;
  std::error_code error;
  fs::path base = Native(root);
  for (auto it = fs::recursive_directory_iterator(base, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    auto generic = fs::relative(it->path(), base, error).generic_u8string();
    std::string relative(generic.begin(), generic.end());
    if (!skip.empty() && (relative == skip || relative.rfind(skip + "/", 0) == 0)) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      tree[relative] = Bytes{'-', '>'};
      auto target = Utf8(fs::read_symlink(it->path(), error));
      tree[relative].insert(tree[relative].end(), target.begin(), target.end());
    } else if (it->is_directory()) {
      tree[relative + "/"] = {};
    } else {
      tree[relative] = testkit::ReadBytes(Utf8(it->path()));
    }
  }
  return tree;
}

// The plain files of a folder, keyed as the file system compares names.
inline Folder ReadFolder(const std::string& folder) {
  Folder files;
  for (const std::string& name : testkit::ListFolder(folder)) {
    files[platform::FileNameKey(name)] = testkit::ReadBytes(Utf8(Native(folder) / Native(name)));
  }
  return files;
}

// What a write leaves behind when it does not clean up: a named temporary beside the final name
// (POSIX: "<name>.<pid>-<n>.tmp"; Windows: "~<hex>", with no dot), or a run's hidden folder.
inline std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : testkit::ListFolder(folder)) {
    bool named = name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
    bool windows = name[0] == '~' && name.find('.') == std::string::npos;
    bool runFolder = name.compare(0, 9, ".miruwav-") == 0;
    if (named || windows || runFolder) found.push_back(name);
  }
  return found;
}

inline std::string Join(const std::string& folder, const std::string& name) {
  return Utf8(Native(folder) / Native(name));
}

}  // namespace hostile
