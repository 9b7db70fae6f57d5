// Folder listing on Windows, through the wide-character API.
#include <windows.h>

#include "platform/folders.h"
#include "platform/utf.h"

namespace platform {

FolderListing ListFiles(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  // The \\?\ form, so that folders deeper than 260 characters are listed too.
  std::wstring path = WidePath(folder);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return FolderListing::kNotAFolder;
  }
  if (path.empty() || (path.back() != L'\\' && path.back() != L'/')) path += L'\\';
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW((path + L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    // Nothing at all: a drive's root, which has no "." and "..", may simply be empty.
    return GetLastError() == ERROR_FILE_NOT_FOUND ? FolderListing::kListed : FolderListing::kUnreadable;
  }
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names->push_back(Narrow(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return FolderListing::kListed;
}

}  // namespace platform
