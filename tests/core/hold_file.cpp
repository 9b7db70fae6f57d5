// Test helper: holds a file open without sharing for a while, as a virus scanner or a media player
// does on Windows. Usage: hold_file PATH MILLISECONDS. Exit 0 after the pause, 2 when the file
// cannot be opened.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  // The test probes the file until it is held; a probe open at this moment is waited out.
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < 500 && file == INVALID_HANDLE_VALUE; ++tries) {
    file = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION) return 2;
    if (file == INVALID_HANDLE_VALUE) Sleep(2);
  }
  if (file == INVALID_HANDLE_VALUE) return 2;
  Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  CloseHandle(file);
  return 0;
}
