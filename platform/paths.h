// Path routines on UTF-8 paths of the running system. UTF-8 never puts a delimiter or a dot
// inside a multi-byte character, so a byte walk is a character walk here.
#pragma once

#include <string>

#include "platform/names.h"

namespace platform {

// `name` inside `folder`: one separator between them, none added when `folder` ends in a delimiter.
inline std::string JoinPath(const std::string& folder, const std::string& name) {
  bool separated = !folder.empty() && IsPathDelimiter(folder.back());
  return separated ? folder + name : folder + kPathSeparator + name;
}

// The text after the last delimiter of `path`.
inline std::string FileNamePart(const std::string& path) {
  for (size_t at = path.size(); at > 0; --at) {
    if (IsPathDelimiter(path[at - 1])) return path.substr(at);
  }
  return path;
}

// The folder part of `path`, ending in its delimiter; empty when it has none.
inline std::string FolderPart(const std::string& path) {
  return path.substr(0, path.size() - FileNamePart(path).size());
}

// `path` without its extension: the text from the last dot on, when no delimiter follows it.
inline std::string RemoveExtension(const std::string& path) {
  for (size_t at = path.size(); at > 0; --at) {
    if (IsPathDelimiter(path[at - 1])) break;
    if (path[at - 1] == '.') return path.substr(0, at - 1);
  }
  return path;
}

// The name of the output folder of the archive `archivePath`: its base name, in the form the system
// can hold (SafeFileName); empty for an archive named ".kva". A base name "." is "_" and ".." is
// "__" on every system, as Windows' rule for trailing dots gives them.
inline std::string OutputFolderName(const std::string& archivePath) {
  std::string base = RemoveExtension(FileNamePart(archivePath));
  // "." would be the output root and ".." its parent: "..kva" and "...kva" still write a folder
  // of their own inside it.
  if (base == ".") base = "_";
  if (base == "..") base = "__";
  return base.empty() ? base : SafeFileName(base);
}

// The folder named `name` inside `root`, or `root` itself when that name is empty.
inline std::string FolderInside(const std::string& root, const std::string& name) {
  return name.empty() ? root : JoinPath(root, name);
}

// The output folder of the archive `archivePath` under `root`: OutputFolderName inside `root`, or
// `root` itself when that name is empty.
inline std::string OutputFolder(const std::string& root, const std::string& archivePath) {
  return FolderInside(root, OutputFolderName(archivePath));
}

}  // namespace platform
