// A fresh folder per test, removed afterwards, and small file helpers.
#pragma once

#include <string>

#include "tests/support/archive_builder.h"

namespace testkit {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // The folder's path, ending in the system's path separator.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);  // empty when missing
bool Exists(const std::string& path);
// The names in a folder, sorted; "." and ".." left out.
std::vector<std::string> ListFolder(const std::string& path);

}  // namespace testkit
