// What the Windows writer asks of the system at the end of a file: whether its folder is on a
// network share, and the close of the finished file. Both go through writerCalls, which a fault
// test replaces to play a share whose delayed write fails at the close.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// Whether `path`, in its \\?\ form, lies on a network share: \\?\UNC\..., or a drive that the
// system calls remote.
bool OnNetwork(const std::wstring& path);

struct WriterCalls {
  bool (*onNetwork)(const std::wstring& path) = OnNetwork;
  BOOL(WINAPI* closeHandle)(HANDLE handle) = CloseHandle;
};
extern WriterCalls writerCalls;

}  // namespace platform
