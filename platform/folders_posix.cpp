// Folder listing on POSIX systems.
#include <dirent.h>
#include <sys/stat.h>

#include "platform/folders.h"

namespace platform {

FolderListing ListFiles(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return FolderListing::kNotAFolder;
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return FolderListing::kUnreadable;
  std::string prefix = folder;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  while (const dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Followed like any path the user names: a link to a file counts as that file.
    struct stat entryInfo {};
    bool isFolder = ::stat((prefix + name).c_str(), &entryInfo) == 0 && S_ISDIR(entryInfo.st_mode);
    if (!isFolder) names->push_back(name);
  }
  ::closedir(listing);
  return FolderListing::kListed;
}

}  // namespace platform
