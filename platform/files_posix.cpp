// POSIX files: pread for 64-bit positional reads; output written unnamed (O_TMPFILE) and linked
// in when complete, or through an O_EXCL temporary and rename(2) where that is not possible; the
// body copied from the archive by copy_file_range where the kernel allows it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/pieces.h"

namespace platform {
namespace {

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~PosixInputFile() override { ::close(fd_); }
  uint64_t Size() const override { return size_; }
  int fd() const { return fd_; }

  bool ReadAt(uint64_t offset, void* buffer, size_t size, std::string* reason) const override {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
      ssize_t got = ReadSome(out, size, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (reason) *reason = got < 0 ? LastErrorText() : "unexpected end of file";
        return false;
      }
      out += got;
      size -= static_cast<size_t>(got);
      offset += static_cast<uint64_t>(got);
    }
    return true;
  }

#ifdef __EMSCRIPTEN__
  // Emscripten's pread takes only the low 32 bits of the position, as a signed number: past 2 GiB
  // it fails. Its lseek takes all 64, and its read goes on from there. The module has one thread.
  ssize_t ReadSome(char* out, size_t size, uint64_t offset) const {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return -1;
    return ::read(fd_, out, size);
  }
#else
  ssize_t ReadSome(char* out, size_t size, uint64_t offset) const {
    return ::pread(fd_, out, size, static_cast<off_t>(offset));
  }
#endif

 private:
  int fd_;
  uint64_t size_;
};

bool WriteAll(int fd, const void* data, size_t size) {
  auto* from = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t done = ::write(fd, from, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    from += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

// Writes `head`, then the body, at the end of `fd`: kNone, kReadFailed or kWriteFailed, with the
// reason. From an archive opened here the kernel copies the body (copy_file_range); where it
// refuses or stops, the rest goes through a buffer, whose read and write then tell what failed.
Failure WriteContent(int fd, const void* head, size_t headSize, const InputFile& body, uint64_t offset,
                     uint64_t size, std::string* reason) {
  if (!WriteAll(fd, head, headSize)) {
    if (reason) *reason = LastErrorText();
    return Failure::kWriteFailed;
  }
  if (const auto* archive = dynamic_cast<const PosixInputFile*>(&body)) {
    while (size > 0) {
      auto at = static_cast<off_t>(offset);
      ssize_t done = ::copy_file_range(archive->fd(), &at, fd, nullptr, static_cast<size_t>(size), 0);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) break;
      offset += static_cast<uint64_t>(done);
      size -= static_cast<uint64_t>(done);
    }
  }
  // Past a whole kernel copy the buffer's stack pages are never touched.
  if (size == 0) return Failure::kNone;
  return CopyInPieces(body, offset, size, [fd](const char* data, size_t count) { return WriteAll(fd, data, count); },
                      reason);
}

std::atomic<unsigned> temporaryCounter{0};

}  // namespace

std::string LastErrorText() { return std::strerror(errno); }

std::unique_ptr<InputFile> OpenInputFile(const std::string& path, std::string* reason) {
  // Without a writer, opening a FIFO would wait for one for ever: the open does not wait, and
  // only a regular file is kept, then read as usual. The page's file system holds no FIFO, and
  // its fcntl cannot take O_NONBLOCK away again.
#ifdef __EMSCRIPTEN__
  constexpr int kNoWait = 0;
#else
  constexpr int kNoWait = O_NONBLOCK;
#endif
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | kNoWait);
  if (fd < 0) {
    if (reason) *reason = LastErrorText();
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (reason) *reason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    ::close(fd);
    return nullptr;
  }
  int flags = kNoWait ? ::fcntl(fd, F_GETFL) : 0;
  if (kNoWait && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~kNoWait) != 0)) {
    if (reason) *reason = LastErrorText();
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixInputFile>(fd, static_cast<uint64_t>(info.st_size));
}

namespace {

// What a file system here holds in one name, in bytes.
constexpr size_t kNameBytes = 255;

// "<name>.<pid>-<n>.tmp" beside `path`; the name is cut, on a UTF-8 character's boundary, where the
// whole would pass what one name holds.
std::string TemporaryName(const std::string& path) {
  const std::string suffix = "." + std::to_string(::getpid()) + "-" + std::to_string(temporaryCounter.fetch_add(1)) + ".tmp";
  std::string name = FileNamePart(path);
  if (name.size() + suffix.size() > kNameBytes) {
    size_t cut = kNameBytes - suffix.size();
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return FolderPart(path) + name + suffix;
}

// A new file of ours under a temporary name beside `path`. O_EXCL | O_NOFOLLOW: never an
// existing file, never a planted link.
int CreateTemporary(const std::string& path, std::string* temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = TemporaryName(path);
    int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

Failure Fail(Failure status, int error, std::string* reason) {
  if (reason) *reason = std::strerror(error);
  return status;
}

// Gives the temporary its final name, replacing whatever file or link stands there.
Failure Place(const std::string& temporary, const std::string& path, std::string* reason) {
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return Fail(Failure::kCreateFailed, error, reason);
  }
  return Failure::kNone;
}

Failure WriteNamedTemporary(const std::string& path, const void* head, size_t headSize, const InputFile& body,
                            uint64_t bodyOffset, uint64_t bodySize, std::string* reason) {
  std::string temporary;
  int fd = CreateTemporary(path, &temporary);
  if (fd < 0) return Fail(Failure::kCreateFailed, errno, reason);
  Failure written = WriteContent(fd, head, headSize, body, bodyOffset, bodySize, reason);
  if (::close(fd) != 0 && written == Failure::kNone) written = Fail(Failure::kWriteFailed, errno, reason);
  if (written != Failure::kNone) {
    ::unlink(temporary.c_str());
    return written;
  }
  return Place(temporary, path, reason);
}

}  // namespace

Failure WriteFileAtomically(const std::string& path, const void* head, size_t headSize, const InputFile& body,
                            uint64_t bodyOffset, uint64_t bodySize, std::string* reason) {
#ifdef O_TMPFILE
  // The file is written without a name in its folder and linked in once complete: one change
  // to the folder per file, and nothing at all is left if the process dies half-way.
  std::string folder = FolderPart(path);
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    Failure written = WriteContent(fd, head, headSize, body, bodyOffset, bodySize, reason);
    if (written != Failure::kNone) {
      ::close(fd);
      return written;
    }
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      if (::close(fd) == 0) return Failure::kNone;
      int error = errno;
      ::unlink(path.c_str());
      return Fail(Failure::kWriteFailed, error, reason);
    }
    int error = errno;
    if (error == EEXIST) {
      // An earlier file of that name: link in under a temporary name, then rename over it.
      std::string temporary;
      bool linked = false;
      for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
        temporary = TemporaryName(path);
        linked = ::linkat(AT_FDCWD, self, AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!linked && errno != EEXIST) break;
      }
      error = errno;
      bool closed = ::close(fd) == 0;
      if (!closed) error = errno;
      if (!linked || !closed) {
        if (linked) ::unlink(temporary.c_str());
        return Fail(closed ? Failure::kCreateFailed : Failure::kWriteFailed, error, reason);
      }
      return Place(temporary, path, reason);
    }
    ::close(fd);
    // Other refusals of the link (no /proc, say) go the named way below; a missing folder or a
    // refused name fails there as well, with its own reason.
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return Fail(Failure::kCreateFailed, errno, reason);
  }
#endif
  return WriteNamedTemporary(path, head, headSize, body, bodyOffset, bodySize, reason);
}

// All of it as the head: one write.
Failure WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* reason) {
  return WriteFileAtomically(path, data, size, NoBody(), 0, 0, reason);
}

// Temporaries are unnamed here, or beside their final name where that is not possible.
TemporaryFolder::TemporaryFolder(const std::string&) {}
TemporaryFolder::~TemporaryFolder() = default;
void RemoveTemporaryFolders() {}

bool CreateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  struct stat info {};
  return errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateFolders(const std::string& path, std::string* reason) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    std::string prefix = path.substr(0, at);
    if (!CreateFolder(prefix)) {
      if (reason) *reason = prefix + ": " + (errno == EEXIST ? "not a folder" : LastErrorText());
      return false;
    }
  }
  return true;
}

}  // namespace platform
