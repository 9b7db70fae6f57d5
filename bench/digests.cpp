// digests: what digesting each file as it is written (ExtractOptions::digests) adds to a
// conversion, on archives made by make_archive. Interleaved rounds into fresh folders, the
// median of each; prints figures and never fails on a time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "convert/archive.h"
#include "convert/extract.h"
#include "platform/files.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Seconds for one conversion of `archive` into the empty folder `out`, with `workers` workers.
double Convert(const platform::InputFile& file, const convert::ArchiveTable& table, const std::string& out,
               unsigned workers, bool digests) {
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  std::atomic<bool> stop{false};
  convert::ExtractProgress progress;
  convert::ExtractOptions options;
  options.digests = digests;
  auto started = std::chrono::steady_clock::now();
  convert::ExtractSummary summary = convert::ExtractEntries(file, table, out, workers, stop, &progress, options);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (summary.failed || (digests && summary.digests.size() != summary.filesWritten)) {
    std::fprintf(stderr, "digests: the conversion failed: %s\n", summary.failure.reason.c_str());
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "Usage: bench_digests ROUNDS OUT_DIR ARCHIVE...\n");
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  const std::string out = argv[2];
  const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  std::printf("digests as the conversion writes, median of %d rounds, interleaved\n", rounds);
  std::printf("%-12s %-6s %12s %12s %10s\n", "archive", "jobs", "without s", "with s", "with/without");
  for (int a = 3; a < argc; ++a) {
    std::string reason;
    auto file = platform::OpenInputFile(argv[a], &reason);
    if (!file) {
      std::fprintf(stderr, "digests: %s: %s\n", argv[a], reason.c_str());
      return 1;
    }
    convert::ArchiveTable table = convert::ReadArchiveTable(*file);
    for (unsigned workers : {1u, cpus}) {
      std::vector<double> without, with;
      for (int round = 0; round < rounds; ++round) {
        // The order alternates, so that neither always runs on the other's warm caches.
        bool first = round % 2 == 0;
        double one = Convert(*file, table, out, workers, !first);
        double two = Convert(*file, table, out, workers, first);
        (first ? with : without).push_back(two);
        (first ? without : with).push_back(one);
      }
      double w = Median(with), wo = Median(without);
      std::printf("%-12s -j%-4u %12.3f %12.3f %9.3fx  (target <= 1.10x: %s)\n",
                  std::filesystem::path(argv[a]).filename().string().c_str(), workers, wo, w, w / wo,
                  w / wo <= 1.10 ? "target met" : "target missed");
    }
  }
  std::filesystem::remove_all(out);
  return 0;
}
