// Win32 files: wide-character paths, OVERLAPPED offsets for 64-bit positional reads, CREATE_NEW
// temporaries and MoveFileExW for output.
#include <windows.h>

#include <atomic>

#include "platform/files.h"
#include "platform/utf.h"

namespace platform {
namespace {

class Win32InputFile final : public InputFile {
 public:
  Win32InputFile(HANDLE handle, uint64_t size) : handle_(handle), size_(size) {}
  ~Win32InputFile() override { CloseHandle(handle_); }
  uint64_t Size() const override { return size_; }

  bool ReadAt(uint64_t offset, void* buffer, size_t size, std::string* reason) const override {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
      DWORD got = 0;
      if (!ReadFile(handle_, out, chunk, &got, &at) || got == 0) {
        if (reason) *reason = got == 0 && GetLastError() == ERROR_HANDLE_EOF ? "unexpected end of file"
                                                                            : LastErrorText();
        return false;
      }
      out += got;
      size -= got;
      offset += got;
    }
    return true;
  }

 private:
  HANDLE handle_;
  uint64_t size_;
};

bool WriteAll(HANDLE file, const void* data, size_t size) {
  auto* from = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!WriteFile(file, from, chunk, &done, nullptr) || done == 0) return false;
    from += done;
    size -= done;
  }
  return true;
}

std::atomic<unsigned> temporaryCounter{0};

// Whether Windows takes the last component of `path` for a device (CON, NUL, COM1, ...): the part
// before its first dot, trailing spaces dropped, compared without case. Such a name would write
// to the device, so it is refused as a file that cannot be created.
bool IsDeviceName(const std::wstring& path) {
  size_t start = path.find_last_of(L"\\/:");
  start = start == std::wstring::npos ? 0 : start + 1;
  size_t dot = path.find(L'.', start);
  std::wstring base = path.substr(start, dot == std::wstring::npos ? std::wstring::npos : dot - start);
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"}) {
    if (base == device) return true;
  }
  if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0)) return false;
  wchar_t digit = base[3];
  return (digit >= L'0' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}

}  // namespace

std::string LastErrorText() {
  DWORD code = GetLastError();
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length ? std::wstring(text, length) : std::wstring();
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : Narrow(message);
}

std::unique_ptr<InputFile> OpenInputFile(const std::string& path, std::string* reason) {
  HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (reason) *reason = LastErrorText();
    return nullptr;
  }
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
    if (reason) *reason = "not a regular file";
    CloseHandle(handle);
    return nullptr;
  }
  return std::make_unique<Win32InputFile>(handle, static_cast<uint64_t>(size.QuadPart));
}

WriteStatus WriteFileAtomically(const std::string& path, const void* head, size_t headSize,
                                const void* body, size_t bodySize, std::string* reason) {
  if (IsDeviceName(Widen(path))) {
    if (reason) *reason = "the name is reserved for a device";
    return WriteStatus::kCreateFailed;
  }
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = Widen(path + "." + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(temporaryCounter.fetch_add(1)) + ".tmp");
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    if (reason) *reason = LastErrorText();
    return WriteStatus::kCreateFailed;
  }
  // A device under a name not listed above: close it unwritten; it is not a file of ours.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    if (reason) *reason = "the name is reserved for a device";
    return WriteStatus::kCreateFailed;
  }
  bool written = WriteAll(file, head, headSize) && WriteAll(file, body, bodySize);
  std::string writeError = written ? std::string() : LastErrorText();
  bool closed = CloseHandle(file) != 0;
  if (!written || !closed) {
    if (reason) *reason = written ? LastErrorText() : writeError;
    DeleteFileW(temporary.c_str());
    return WriteStatus::kWriteFailed;
  }
  if (!MoveFileExW(temporary.c_str(), Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    if (reason) *reason = LastErrorText();
    DeleteFileW(temporary.c_str());
    return WriteStatus::kPlaceFailed;
  }
  return WriteStatus::kWritten;
}

bool CreateFolder(const std::string& path) {
  std::wstring wide = Widen(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolders(const std::string& path, std::string* reason) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '\\' && path[at] != '/') continue;
    std::string prefix = path.substr(0, at);
    // A drive such as "C:" or a bare root needs no creating.
    if (prefix.size() == 2 && prefix[1] == ':') continue;
    if (!CreateFolder(prefix)) {
      if (reason) *reason = prefix + ": " + LastErrorText();
      return false;
    }
  }
  return true;
}

}  // namespace platform
