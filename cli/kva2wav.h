// kva2wav, the command-line front end: option parsing, one archive after another, progress on a
// terminal, a summary line per archive and the exit status.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/progress.h"

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStopped = 130;

// Runs kva2wav with `args` (without the program name), all UTF-8. `errTerminal` is null when `err`
// is no terminal. `stop` is the Ctrl+C flag.
int RunKva2wav(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
               const Terminal* errTerminal, const std::atomic<bool>& stop);

}  // namespace cli
