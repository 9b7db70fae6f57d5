// The output folders of one batch. Archives of one name from different folders, or names that a
// file system may take for one folder (case, Unicode's composed and decomposed forms, "a?" and
// "a_" and a trailing dot on Windows), would otherwise write into one folder, and a later
// archive's files would silently replace an earlier one's.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace convert {

class BatchFolders {
 public:
  // The name of the folder that the archive `archivePath` writes into, inside the batch's output
  // root: its OutputFolderName, unless an earlier claim of this batch holds a folder under the
  // same platform::ClaimKey; then the first free "<name> (2)", "<name> (3)", ... An empty name
  // (an archive named ".kva") is the root itself, and a later one "(2)", "(3)", ... The name
  // keeps the archive's own spelling. Claim once for each archive that writes, in batch order.
  std::string Claim(const std::string& archivePath);

 private:
  std::unordered_set<std::string> taken_;  // by platform::ClaimKey of the folder's name
  // By the key of a plain name: the number below which every numbered name of it is taken, so
  // that a batch of one name costs a step per archive, not a walk over all before it.
  std::unordered_map<std::string, unsigned> next_;
};

}  // namespace convert
