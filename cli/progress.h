// kva2wav's progress line on a terminal: the archive's place in the batch, the share done, the
// speed and, once it can be estimated, the time left, fitted to the terminal's width.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "convert/extract.h"

namespace cli {

struct ProgressFigures {
  size_t place = 1;  // the archive's place in the batch, from 1
  size_t batch = 1;
  uint32_t entriesDone = 0;
  uint32_t entries = 0;
  uint64_t bytesDone = 0;
  double seconds = 0;       // since the archive's run began
  uint64_t bytesTotal = 0;  // of the entries to be read; the time left is reckoned from bytes
};

inline double Mebibytes(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The time left is shown only after this long and some bytes, so that the first, noisy figures
// are not presented as an estimate.
inline constexpr double kEstimateAfterSeconds = 1.0;

inline constexpr size_t kAnyWidth = std::numeric_limits<size_t>::max();

// The columns a terminal gives UTF-8 text: East Asian wide characters take two, every other
// character one; a byte that starts no valid character counts as a character of its own.
size_t Columns(std::string_view text);

// `text` in at most `columns` columns, its middle replaced by "…"; whole characters only.
std::string ShortenMiddle(std::string_view text, size_t columns);

// "[2/3] small.kva: 20% 4003/20000 entries, 4.0 MiB, 5.0 MiB/s, 0:03 left", in at most `columns`
// columns: the archive's path, its control characters escaped (convert::Printable), is shortened
// first, then the speed goes, then the time left, the bytes and the entries; the share stays.
std::string ProgressText(const std::string& archive, const ProgressFigures& figures, size_t columns = kAnyWidth);

// The bytes that put `text` where a line of `shownColumns` columns stands, on a terminal where
// lines fit in `columns`; an empty text wipes the line. Without erasing escapes, what is left of
// the earlier line is covered with spaces.
std::string Redraw(const std::string& text, size_t shownColumns, size_t columns, bool erasesLine);

// What kva2wav knows of the terminal behind its standard error.
struct Terminal {
  bool erasesLine = true;              // it takes "\033[K", erase to the end of the line
  std::function<size_t()> columns;     // its width now, 0 when unknown
};

// Redraws the line at most ten times a second while it lives, and wipes it at the end.
class ProgressLine {
 public:
  ProgressLine(std::FILE* err, const Terminal& terminal, const std::string& archive, size_t place, size_t batch,
               uint32_t entries, const convert::ExtractProgress& progress);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  static constexpr std::chrono::milliseconds kPeriod{100};

 private:
  using Clock = std::chrono::steady_clock;
  void Loop();
  size_t FittingColumns() const;

  std::FILE* err_;
  const Terminal& terminal_;
  std::string archive_;
  ProgressFigures figures_;
  const convert::ExtractProgress& progress_;
  Clock::time_point started_;
  size_t shown_ = 0;  // columns of the line on the screen
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace cli
