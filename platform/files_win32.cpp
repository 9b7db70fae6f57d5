// Win32 files: wide-character paths in the \\?\ form, OVERLAPPED offsets for 64-bit positional
// reads, and output through hidden CREATE_NEW temporaries renamed into place through their handle
// (on a network share: closed, then renamed by name).
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "platform/files_win32.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "platform/pieces.h"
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

// The hidden folders of the runs under way, by the file-name key of their output folder's wide
// form (with its trailing backslash).
struct Staging {
  std::wstring path;  // the hidden folder, ending in a backslash, once made
  int users = 0;
  bool tried = false;
  bool network = false;  // asked once per run: under Wine the answer costs as much as a small file
};
std::mutex stagingLock;
std::map<std::string, Staging>& Stagings() {
  static auto* stagings = new std::map<std::string, Staging>();
  return *stagings;
}

std::string FolderKey(const std::string& folder) {
  std::wstring wide = WidePath(folder);
  if (!wide.empty() && wide.back() != L'\\') wide += L'\\';
  return FileNameKey(Narrow(wide));
}

// The hidden folder for files written into `folder` (wide, ending in a backslash): made at the
// first call, empty when no run is under way for it or it cannot be made. `network` tells whether
// `folder` is on a network share.
std::wstring StagingFor(const std::wstring& folder, bool* network) {
  std::unique_lock<std::mutex> guard(stagingLock);
  auto it = Stagings().find(FileNameKey(Narrow(folder)));
  if (it == Stagings().end()) {
    guard.unlock();
    *network = writerCalls.onNetwork(folder);
    return {};
  }
  Staging& staging = it->second;
  if (!staging.tried) {
    staging.tried = true;
    staging.network = writerCalls.onNetwork(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::wstring path = folder + L".miruwav-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(temporaryCounter.fetch_add(1));
      if (CreateDirectoryW(path.c_str(), nullptr)) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
        staging.path = path + L'\\';
        break;
      }
      if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
  }
  *network = staging.network;
  return staging.path;
}

void RemoveStaging(const Staging& staging) {
  if (!staging.path.empty()) RemoveDirectoryW(staging.path.c_str());
}

// A temporary name no longer than the final name `length` characters long (at least 4, ".wav"),
// and without a dot, so that it never takes the name of a file being written.
std::wstring TemporaryName(size_t length) {
  size_t digits = (length < 9 ? length : 9) - 1;
  unsigned number = temporaryCounter.fetch_add(1);
  std::wstring name = L"~";
  for (size_t n = 0; n < digits && (n == 0 || number != 0); ++n, number >>= 4) {
    name += L"0123456789abcdef"[number & 15];
  }
  return name;
}

// Scanners and previewers open a new file for a moment, and Windows then refuses to replace it
// with access denied or a sharing violation: those are retried, with a pause that grows to
// 100 ms, for up to kPlaceRetryTime.
constexpr auto kPlaceRetryTime = std::chrono::seconds(8);

template <typename Attempt>
bool Retried(Attempt attempt, const std::wstring& to) {
  auto started = std::chrono::steady_clock::now();
  DWORD pause = 1;
  for (;;) {
    if (attempt()) return true;
    DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
    // A folder or a read-only file under the final name refuses for good.
    DWORD attributes = GetFileAttributesW(to.c_str());
    bool lasting = attributes != INVALID_FILE_ATTRIBUTES &&
                   (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0;
    if (lasting || std::chrono::steady_clock::now() - started >= kPlaceRetryTime) {
      SetLastError(error);
      return false;
    }
    Sleep(pause);
    pause = pause * 2 > 100 ? 100 : pause * 2;
  }
}

// Renames the open file over `to`. Through the handle, the final name is looked up once; Wine
// looks it up twice in MoveFileExW, each time reading the whole folder when the name is new.
bool RenameOpenFile(HANDLE file, const std::wstring& to) {
  size_t bytes = to.size() * sizeof(wchar_t);
  std::vector<char> buffer(offsetof(FILE_RENAME_INFO, FileName) + bytes + sizeof(wchar_t), 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(rename->FileName, to.data(), bytes);
  return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

bool OnNetwork(const std::wstring& path) {
  if (path.size() >= 8 && _wcsnicmp(path.c_str(), L"\\\\?\\UNC\\", 8) == 0) return true;
  bool drive = path.size() >= 7 && path.compare(0, 4, L"\\\\?\\") == 0 && path[5] == L':' && path[6] == L'\\';
  return drive && GetDriveTypeW((path.substr(4, 2) + L"\\").c_str()) == DRIVE_REMOTE;
}

WriterCalls writerCalls;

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
  HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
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

Failure WriteFileAtomically(const std::string& path, const void* head, size_t headSize, const InputFile& body,
                            uint64_t bodyOffset, uint64_t bodySize, std::string* reason) {
  // Names are made safe before they get here; this only keeps a device from being opened.
  if (IsDeviceName(FileNamePart(path))) {
    if (reason) *reason = "the name is reserved for a device";
    return Failure::kCreateFailed;
  }
  std::wstring target = WidePath(path);
  size_t nameAt = target.find_last_of(L'\\') + 1;
  bool network = false;
  std::wstring folder = StagingFor(target.substr(0, nameAt), &network);
  if (folder.empty()) folder = target.substr(0, nameAt);
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = folder + TemporaryName(target.size() - nameAt);
    // Hidden, so that the temporary of a killed run does not show among the sounds.
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    if (reason) *reason = LastErrorText();
    return Failure::kCreateFailed;
  }
  // A device under a name not listed: close it unwritten; it is not a file of ours.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    if (reason) *reason = "the name is reserved for a device";
    return Failure::kCreateFailed;
  }
  auto write = [file](const void* data, size_t size) { return WriteAll(file, data, size); };
  bool headWritten = write(head, headSize);
  Failure written = headWritten ? CopyInPieces(body, bodyOffset, bodySize, write, reason) : Failure::kWriteFailed;
  // The finished file takes its final name as an ordinary one.
  FILE_BASIC_INFO plain{};
  plain.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!headWritten ||
      (written == Failure::kNone && !SetFileInformationByHandle(file, FileBasicInfo, &plain, sizeof plain))) {
    if (reason) *reason = LastErrorText();
    written = Failure::kWriteFailed;
  }
  if (written != Failure::kNone) {
    CloseHandle(file);
    DeleteFileW(temporary.c_str());
    return written;
  }
  // On a share a delayed write can fail at the close, so the file is closed before it replaces
  // anything; a local close does not fail.
  bool placed = false;
  bool refused = false;
  DWORD renameError = 0;
  if (!network) {
    placed = Retried([&] { return RenameOpenFile(file, target); }, target);
    renameError = GetLastError();
    refused = !placed && (renameError == ERROR_ACCESS_DENIED || renameError == ERROR_SHARING_VIOLATION);
  }
  if (!writerCalls.closeHandle(file)) {
    if (reason) *reason = LastErrorText();
    DeleteFileW(placed ? target.c_str() : temporary.c_str());
    return Failure::kWriteFailed;
  }
  // A share, or a file system that cannot rename through a handle, takes a rename by name.
  if (!placed && !refused) {
    placed = Retried([&] { return MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; },
                     target);
  } else if (!placed) {
    SetLastError(renameError);
  }
  if (!placed) {
    if (reason) *reason = LastErrorText();
    DeleteFileW(temporary.c_str());
    return Failure::kCreateFailed;
  }
  return Failure::kNone;
}

// All of it as the head: one write.
Failure WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* reason) {
  return WriteFileAtomically(path, data, size, NoBody(), 0, 0, reason);
}

TemporaryFolder::TemporaryFolder(const std::string& folder) : key_(FolderKey(folder)) {
  std::lock_guard<std::mutex> guard(stagingLock);
  ++Stagings()[key_].users;
}

TemporaryFolder::~TemporaryFolder() {
  std::lock_guard<std::mutex> guard(stagingLock);
  auto it = Stagings().find(key_);
  if (it == Stagings().end() || --it->second.users > 0) return;
  RemoveStaging(it->second);
  Stagings().erase(it);
}

void RemoveTemporaryFolders() {
  std::lock_guard<std::mutex> guard(stagingLock);
  for (auto& entry : Stagings()) {
    RemoveStaging(entry.second);
    // A write after this makes the folder again.
    entry.second.path.clear();
    entry.second.tried = false;
  }
}

bool CreateFolder(const std::string& path) {
  std::wstring wide = WidePath(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolders(const std::string& path, std::string* reason) {
  auto slash = [](char c) { return c == '\\' || c == '/'; };
  size_t first = 1;
  // A network path's \\server\share (or the \\?\C: of an extended one) is there already.
  if (path.size() > 2 && slash(path[0]) && slash(path[1])) {
    int separators = 0;
    for (first = 2; first < path.size() && separators < 2; ++first) separators += slash(path[first]) ? 1 : 0;
  }
  for (size_t at = first; at <= path.size(); ++at) {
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
