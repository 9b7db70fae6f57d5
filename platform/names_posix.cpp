// CP932 decoding through iconv, and the program's own path from /proc.
#include <iconv.h>
#include <limits.h>
#include <unistd.h>

#include <mutex>

#include "platform/names.h"

namespace platform {

bool DecodeCp932Char(const uint8_t* bytes, size_t size, std::string* out) {
  // One converter for the process; iconv state is not shared between threads.
  static std::mutex lock;
  // Opened once and kept for the life of the process; if the open fails, the -1 stays and every
  // later call returns false.
  static iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1) || size == 0 || size > 2) return false;
  char input[2] = {static_cast<char>(bytes[0]), size > 1 ? static_cast<char>(bytes[1]) : '\0'};
  char output[8];
  char* in = input;
  char* to = output;
  size_t inLeft = size;
  size_t outLeft = sizeof output;
  std::lock_guard<std::mutex> guard(lock);
  // Puts the shared converter back in its initial state, so nothing an earlier failed call left
  // behind affects this character.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  // A lead byte without its second byte makes iconv return -1; since `out` is touched only after
  // this test, it stays unchanged.
  if (iconv(converter, &in, &inLeft, &to, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
    return false;
  }
  out->append(output, static_cast<size_t>(to - output));
  return true;
}

std::string FileNameKey(const std::string& path) { return path; }

std::string SafeFileName(const std::string& name) { return name; }

bool IsDeviceName(const std::string&) { return false; }

std::string ModulePath() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length; -1 on
  // failure gives an empty path.
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

}  // namespace platform
