// kva2wav's progress line on a terminal: the archive's place in the batch, the share done, the
// speed and, once it can be estimated, the time left.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "convert/extract.h"

namespace cli {

struct ProgressFigures {
  size_t place = 1;  // the archive's place in the batch, from 1
  size_t batch = 1;
  uint32_t entriesDone = 0;
  uint32_t entries = 0;
  uint64_t bytesDone = 0;
  double seconds = 0;  // since the archive's run began
};

inline double Mebibytes(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The time left is shown only after this long and at least one entry, so that the first,
// noisy figures are not presented as an estimate.
inline constexpr double kEstimateAfterSeconds = 1.0;

// "[2/3] small.kva: 20% 4003/20000 entries, 4.0 MiB, 5.0 MiB/s, 0:03 left"
std::string ProgressText(const std::string& archive, const ProgressFigures& figures);

// Redraws the line at most ten times a second while it lives, and wipes it at the end.
class ProgressLine {
 public:
  ProgressLine(std::FILE* err, const std::string& archive, size_t place, size_t batch, uint32_t entries,
               const convert::ExtractProgress& progress);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  static constexpr std::chrono::milliseconds kPeriod{100};

 private:
  using Clock = std::chrono::steady_clock;
  void Loop();

  std::FILE* err_;
  std::string archive_;
  ProgressFigures figures_;
  const convert::ExtractProgress& progress_;
  Clock::time_point started_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace cli
