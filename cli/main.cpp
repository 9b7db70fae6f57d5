// kva2wav's entry: arguments as UTF-8, Ctrl+C as the stop request, the console set up for the
// progress line and its width asked for.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "cli/kva2wav.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "platform/utf.h"
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

std::atomic<bool> stopRequested{false};

#ifdef _WIN32
// The console's output code page and mode before ours; the console is the user's and is left as
// it was.
UINT earlierOutputCodePage = 0;
HANDLE errConsole = INVALID_HANDLE_VALUE;
DWORD earlierErrorMode = 0;
bool errorModeChanged = false;

void RestoreConsole() {
  if (earlierOutputCodePage != 0) SetConsoleOutputCP(earlierOutputCodePage);
  if (errorModeChanged) SetConsoleMode(errConsole, earlierErrorMode);
}

// Whether standard error's console takes escape sequences, with virtual-terminal processing
// turned on where it was off. Older Windows refuses it.
bool TurnOnEscapes() {
  errConsole = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(errConsole, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  if (!SetConsoleMode(errConsole, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  earlierErrorMode = mode;
  errorModeChanged = true;
  return true;
}

size_t ErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

// An exception that escapes ends the program through here, without the C runtime's exit.
std::terminate_handler earlierTerminate = nullptr;

void OnTerminate() {
  RestoreConsole();
  if (earlierTerminate) earlierTerminate();
  std::abort();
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

size_t ErrorColumns() {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}
#endif

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  earlierOutputCodePage = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
  cli::Terminal terminal;
  terminal.erasesLine = TurnOnEscapes();
  // Every way out that runs the C runtime's exit, main's return included.
  std::atexit(RestoreConsole);
  earlierTerminate = std::set_terminate(OnTerminate);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(platform::Narrow(argv[i]));
  bool isTerminal = _isatty(_fileno(stderr)) != 0;
#else
int main(int argc, char** argv) {
  std::signal(SIGINT, OnInterrupt);
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::Terminal terminal;
  bool isTerminal = isatty(STDERR_FILENO) != 0;
#endif
  terminal.columns = ErrorColumns;
  return cli::RunKva2wav(args, stdout, stderr, isTerminal ? &terminal : nullptr, stopRequested);
}
