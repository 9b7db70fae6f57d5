// POSIX files: pread for 64-bit positional reads, O_EXCL temporaries and rename(2) for output.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace platform {
namespace {

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~PosixInputFile() override { ::close(fd_); }
  uint64_t Size() const override { return size_; }

  bool ReadAt(uint64_t offset, void* buffer, size_t size, std::string* reason) const override {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
      ssize_t got = ::pread(fd_, out, size, static_cast<off_t>(offset));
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

 private:
  int fd_;
  uint64_t size_;
};

bool WriteAll(int fd, const void* head, size_t headSize, const void* body, size_t bodySize) {
  iovec parts[2] = {{const_cast<void*>(head), headSize}, {const_cast<void*>(body), bodySize}};
  iovec* next = parts;
  int count = 2;
  while (count > 0) {
    if (next->iov_len == 0) {
      ++next;
      --count;
      continue;
    }
    ssize_t done = ::writev(fd, next, count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    auto left = static_cast<size_t>(done);
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  return true;
}

std::atomic<unsigned> temporaryCounter{0};

}  // namespace

std::string LastErrorText() { return std::strerror(errno); }

std::unique_ptr<InputFile> OpenInputFile(const std::string& path, std::string* reason) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
  return std::make_unique<PosixInputFile>(fd, static_cast<uint64_t>(info.st_size));
}

WriteStatus WriteFileAtomically(const std::string& path, const void* head, size_t headSize,
                                const void* body, size_t bodySize, std::string* reason) {
  // O_EXCL | O_NOFOLLOW: the temporary is always a new file of ours, never a planted link.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = path + "." + std::to_string(::getpid()) + "-" +
                std::to_string(temporaryCounter.fetch_add(1)) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    if (reason) *reason = LastErrorText();
    return WriteStatus::kCreateFailed;
  }
  bool written = WriteAll(fd, head, headSize, body, bodySize);
  int writeErrno = errno;
  bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    if (reason) *reason = std::strerror(written ? errno : writeErrno);
    ::unlink(temporary.c_str());
    return WriteStatus::kWriteFailed;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    if (reason) *reason = LastErrorText();
    ::unlink(temporary.c_str());
    return WriteStatus::kPlaceFailed;
  }
  return WriteStatus::kWritten;
}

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
