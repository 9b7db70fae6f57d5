// The progress line's text: place in the batch, share, speed, and the time left once estimable.
#include <gtest/gtest.h>

#include "cli/progress.h"

namespace {

struct Row {
  const char* what;
  cli::ProgressFigures figures;
  const char* text;
};

constexpr uint64_t kMiB = 1024 * 1024;

const Row kRows[] = {
    {"at the start", {1, 3, 0, 20000, 0, 0.1}, "[1/3] small.kva: 0% 0/20000 entries, 0.0 MiB, 0.0 MiB/s"},
    {"too early to estimate", {2, 3, 4003, 20000, 4 * kMiB, 0.8},
     "[2/3] small.kva: 20% 4003/20000 entries, 4.0 MiB, 5.0 MiB/s"},
    {"estimated", {2, 3, 5000, 20000, 5 * kMiB, 1.0},
     "[2/3] small.kva: 25% 5000/20000 entries, 5.0 MiB, 5.0 MiB/s, 0:03 left"},
    {"a part second rounds up", {1, 1, 3, 4, 3 * kMiB, 1.2},
     "[1/1] small.kva: 75% 3/4 entries, 3.0 MiB, 2.5 MiB/s, 0:01 left"},
    {"minutes", {1, 1, 1, 100, kMiB, 2.0}, "[1/1] small.kva: 1% 1/100 entries, 1.0 MiB, 0.5 MiB/s, 3:18 left"},
    {"hours", {1, 1, 1, 10000, kMiB, 2.0},
     "[1/1] small.kva: 0% 1/10000 entries, 1.0 MiB, 0.5 MiB/s, 5:33:18 left"},
    {"nothing done after long", {1, 2, 0, 10, 0, 5.0}, "[1/2] small.kva: 0% 0/10 entries, 0.0 MiB, 0.0 MiB/s"},
    {"all done", {2, 2, 10, 10, 10 * kMiB, 2.0}, "[2/2] small.kva: 100% 10/10 entries, 10.0 MiB, 5.0 MiB/s"},
    {"no entries", {1, 1, 0, 0, 0, 0.5}, "[1/1] small.kva: 100% 0/0 entries, 0.0 MiB, 0.0 MiB/s"},
    // 29 / 100 * 100 is 28.999... in floating point.
    {"a share in whole numbers", {1, 1, 29, 100, kMiB, 0.5}, "[1/1] small.kva: 29% 29/100 entries, 1.0 MiB, 2.0 MiB/s"},
};

TEST(ProgressText, SaysPlaceShareSpeedAndTimeLeft) {
  for (const Row& row : kRows) {
    EXPECT_EQ(cli::ProgressText("small.kva", row.figures), row.text) << row.what;
  }
}

}  // namespace
