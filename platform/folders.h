// Reading a folder: the names of the files directly inside it, for a folder dropped on the
// window or named on its command line.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class FolderListing {
  kNotAFolder,  // missing, or a file
  kListed,
  kUnreadable,  // a folder whose entries cannot be read
};

// The names (not paths) of the entries of `folder` that are not folders themselves, in the order
// the system gives them.
FolderListing ListFiles(const std::string& folder, std::vector<std::string>* names);

}  // namespace platform
