#include "cli/progress.h"

#include <cmath>

namespace cli {
namespace {

std::string Duration(double seconds) {
  auto whole = static_cast<unsigned long long>(std::ceil(seconds));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

std::string ProgressText(const std::string& archive, const ProgressFigures& f) {
  // An archive of no entries is done as soon as it starts. Whole numbers, so that 29 of 100 is 29%.
  auto percent = static_cast<unsigned>(f.entries ? uint64_t{f.entriesDone} * 100 / f.entries : 100);
  char text[160];
  std::snprintf(text, sizeof text, "[%zu/%zu] ", f.place, f.batch);
  std::string line = text + archive;
  std::snprintf(text, sizeof text, ": %u%% %u/%u entries, %.1f MiB, %.1f MiB/s",
                percent, f.entriesDone, f.entries, Mebibytes(f.bytesDone),
                f.seconds > 0 ? Mebibytes(f.bytesDone) / f.seconds : 0.0);
  line += text;
  if (f.seconds >= kEstimateAfterSeconds && f.entriesDone > 0 && f.entriesDone < f.entries) {
    line += ", " + Duration(f.seconds * (f.entries - f.entriesDone) / f.entriesDone) + " left";
  }
  return line;
}

ProgressLine::ProgressLine(std::FILE* err, const std::string& archive, size_t place, size_t batch,
                           uint32_t entries, const convert::ExtractProgress& progress)
    : err_(err), archive_(archive), progress_(progress), started_(Clock::now()) {
  figures_.place = place;
  figures_.batch = batch;
  figures_.entries = entries;
  thread_ = std::thread([this] { Loop(); });
}

ProgressLine::~ProgressLine() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
  std::fprintf(err_, "\r\033[K");
  std::fflush(err_);
}

void ProgressLine::Loop() {
  std::unique_lock<std::mutex> guard(lock_);
  while (!wake_.wait_for(guard, kPeriod, [this] { return done_; })) {
    figures_.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    figures_.entriesDone = progress_.entriesDone.load();
    figures_.bytesDone = progress_.bytesDone.load();
    std::fprintf(err_, "\r\033[K%s", ProgressText(archive_, figures_).c_str());
    std::fflush(err_);
  }
}

}  // namespace cli
