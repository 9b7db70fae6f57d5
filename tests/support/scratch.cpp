// Scratch folders through std::filesystem; UTF-8 paths go through u8path so that names outside
// the system code page work on Windows too.
#include "tests/support/scratch.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace testkit {
namespace {

// Gives each test a folder of its own under the system's temporary folder and reads, writes and
// lists files by UTF-8 path. Native and Utf8 convert at the boundary, so callers handle plain
// strings only. The constructor creates the folder and the destructor removes it with all its
// contents.
fs::path Native(const std::string& utf8) { return fs::u8path(utf8); }

std::string Utf8(const fs::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

ScratchFolder::ScratchFolder() {
  static std::atomic<int> counter{0};
  fs::path base = fs::temp_directory_path() / "miruwav-tests";
  fs::create_directories(base);
  for (;;) {
    // The counter keeps folders of one process apart even if the random numbers repeat; the random
    // part separates processes running at once.
    fs::path candidate = base / (std::to_string(std::random_device{}()) + "-" + std::to_string(counter++));
    // False means the name was already taken, so the loop tries another instead of sharing a
    // folder.
    if (fs::create_directory(candidate)) {
      path_ = Utf8(candidate) + static_cast<char>(fs::path::preferred_separator);
      break;
    }
  }
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // A test may have taken away its own access to the folder, which would block the removal. The
  // error code keeps the destructor from throwing.
  fs::permissions(Native(path_), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(Native(path_), ignored);
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(Native(path), std::ios::binary);
  // Stream buffer iterators copy every byte, whitespace included.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(Native(path), ignored);
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& item : fs::directory_iterator(Native(path), ignored)) {
    names.push_back(Utf8(item.path().filename()));
  }
  // Directory iteration has no set order. This sorts by byte, so "C" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testkit
