#include "convert/batch_folders.h"

#include "platform/name_key.h"
#include "platform/paths.h"

namespace convert {

std::string BatchFolders::Claim(const std::string& archivePath) {
  std::string name = platform::OutputFolderName(archivePath);
  std::string key = platform::ClaimKey(name);
  if (taken_.insert(key).second) return name;
  unsigned& n = next_.emplace(key, 2).first->second;
  // A numbered name may be taken already by an archive really named so ("voice (2).kva").
  for (;; ++n) {
    std::string numbered = (name.empty() ? "(" : name + " (") + std::to_string(n) + ")";
    if (taken_.insert(platform::ClaimKey(numbered)).second) {
      ++n;
      return numbered;
    }
  }
}

}  // namespace convert
