// The output folders of one batch. Archives of one name from different folders, or names that the
// system takes for one folder (case on Windows, "a?" and "a_", a trailing dot), would otherwise
// write into one folder, and a later archive's files would silently replace an earlier one's.
#pragma once

#include <set>
#include <string>

namespace convert {

class BatchFolders {
 public:
  // The name of the folder that the archive `archivePath` writes into, inside the batch's output
  // root: its OutputFolderName, unless an earlier claim of this batch holds a folder the system
  // takes for the same one; then the first free "<name> (2)", "<name> (3)", ... An empty name
  // (an archive named ".kva") is the root itself, and a later one "(2)", "(3)", ...
  // Claim once for each archive that writes, in batch order.
  std::string Claim(const std::string& archivePath);

 private:
  std::set<std::string> taken_;  // by platform::FileNameKey
};

}  // namespace convert
