// kva2wav's entry: arguments as UTF-8, Ctrl+C as the stop request.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/kva2wav.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "platform/utf.h"
#else
#include <unistd.h>
#endif

namespace {

std::atomic<bool> stopRequested{false};

#ifdef _WIN32
// The console's output code page before ours; the console is the user's and is left as it was.
UINT earlierOutputCodePage = 0;

void RestoreConsole() {
  if (earlierOutputCodePage != 0) SetConsoleOutputCP(earlierOutputCodePage);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    // The console is closing or the session ends: the process goes without returning from main.
    RestoreConsole();
    return FALSE;
  }
  stopRequested = true;
  return TRUE;
}
#else
extern "C" void OnInterrupt(int) {
  stopRequested = true;
  // A second Ctrl+C ends the program at once.
  std::signal(SIGINT, SIG_DFL);
}
#endif

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  earlierOutputCodePage = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
  // Every way out that runs the C runtime's exit, main's return included.
  std::atexit(RestoreConsole);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(platform::Narrow(argv[i]));
  bool terminal = _isatty(_fileno(stderr)) != 0;
#else
int main(int argc, char** argv) {
  std::signal(SIGINT, OnInterrupt);
  std::vector<std::string> args(argv + 1, argv + argc);
  bool terminal = isatty(STDERR_FILENO) != 0;
#endif
  return cli::RunKva2wav(args, stdout, stderr, terminal, stopRequested);
}
