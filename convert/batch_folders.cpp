/*
 * Gives each archive of a batch a folder name whose key no earlier claim holds.
 */
#include "convert/batch_folders.h"

#include "platform/names.h"
#include "platform/paths.h"

namespace convert {

std::string BatchFolders::Claim(const std::string& archivePath) {
  std::string name = platform::OutputFolderName(archivePath);
  std::string chosen = name;
  for (unsigned n = 2; taken_.count(platform::FileNameKey(chosen)) != 0; ++n) {
    chosen = name.empty() ? "(" + std::to_string(n) + ")" : name + " (" + std::to_string(n) + ")";
  }
  // The key is stored, not the spelling, because the loop above compares keys.
  taken_.insert(platform::FileNameKey(chosen));
  return chosen;
}

}  // namespace convert
