// Files and folders as the conversion needs them: an archive read at 64-bit positions, output
// files that appear complete or not at all, and single-level or recursive folder creation.
// Every path is UTF-8; the Windows implementation converts to UTF-16 at each call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// An archive opened for reading. Reads are positional, so several threads may share one.
class InputFile {
 public:
  virtual ~InputFile() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly `size` bytes at `offset`; false (with the system's reason) when fewer arrive.
  virtual bool ReadAt(uint64_t offset, void* buffer, size_t size, std::string* reason) const = 0;
};

// Opens an existing file for reading; nullptr with the system's reason when that fails.
std::unique_ptr<InputFile> OpenInputFile(const std::string& path, std::string* reason);

// What went wrong with a file or the memory for it. The same kind travels from here to both
// front ends, each of which says it in its own words.
enum class Failure {
  kNone,
  kOpenFailed,    // an archive could not be opened
  kReadFailed,    // a read of the archive failed or fell short
  kCreateFailed,  // an output file could not be created or put in place under its name
  kWriteFailed,   // a write or the close of an output file failed; nothing was left behind
  kOutOfMemory,
};

// Writes `head`, then the `bodySize` bytes of `body` from `bodyOffset`, into a new temporary file
// beside `path`, closes it and renames it over `path`: kNone, kReadFailed (`body` could not be
// read in full), kCreateFailed or kWriteFailed. The body is copied in pieces of kCopyPiece bytes
// (on Linux by the kernel where it can), so a file of any size takes little memory. On any failure
// the temporary file is removed and an earlier `path` is untouched.
Failure WriteFileAtomically(const std::string& path, const void* head, size_t headSize, const InputFile& body,
                            uint64_t bodyOffset, uint64_t bodySize, std::string* reason);
inline constexpr size_t kCopyPiece = 64 * 1024;
// Whether the core may start a thread of its own beside a conversion's workers: the page's module
// has one thread.
#ifdef __EMSCRIPTEN__
inline constexpr bool kHelperThreads = false;
#else
inline constexpr bool kHelperThreads = true;
#endif
// The same for a file whose `size` bytes are all in memory at `data`: one write where the system
// allows it.
Failure WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* reason);

// While one lives for `folder`, WriteFileAtomically keeps the temporaries of the files it writes
// into `folder` in a hidden folder of this run's own inside it, made at the first write and
// removed, when empty, as the last one for `folder` ends. Windows under Wine reads a whole folder
// for each new name; so a file costs one read of the big folder instead of two. Where the system
// writes unnamed temporaries (Linux) it does nothing.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& folder);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

 private:
  std::string key_;
};

// Removes the empty temporary folders of the runs under way, for a process about to end at once.
void RemoveTemporaryFolders();

// Creates one folder level; an existing folder counts as success.
bool CreateFolder(const std::string& path);
// Creates a folder with all its missing parents.
bool CreateFolders(const std::string& path, std::string* reason);

// The text the system gives for the last failure of a file call (errno or GetLastError).
std::string LastErrorText();

}  // namespace platform
