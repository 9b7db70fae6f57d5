// claims: times the claiming of output folders for batches of archives of one name, as kva2wav and
// the window claim them (convert::BatchFolders) and as the page asks the module for them
// (mw_batch_folders, compiled natively). Prints figures; never fails on a time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/batch_folders.h"
#include "module/module.h"

namespace {

constexpr int kRounds = 5;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One batch of `count` archives named `name`, each from a folder of its own.
std::string ClaimBatch(unsigned count, const std::string& name) {
  convert::BatchFolders folders;
  std::string last;
  for (unsigned n = 0; n < count; ++n) last = folders.Claim("in/" + std::to_string(n) + "/" + name);
  return last;
}

// The page's path: the names joined by '/', one JSON answer of every folder.
size_t ModuleBatch(unsigned count, const std::string& name) {
  std::string joined;
  for (unsigned n = 0; n < count; ++n) joined += (n ? "/" : "") + name;
  // A fresh batch each time: every call claims all `count` names anew.
  char* answer = mw_batch_folders(joined.data(), static_cast<uint32_t>(joined.size()), 1);
  if (!answer) {
    std::fprintf(stderr, "claims: mw_batch_folders gave no answer\n");
    std::exit(1);
  }
  size_t size = std::strlen(answer);
  mw_free(answer);
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<unsigned> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)));
  if (counts.empty()) counts = {5000, 20000};
  // An ASCII name and one in kana, whose key goes through the Unicode tables.
  const std::string names[] = {"voice.kva", "\xE3\x83\x9C\xE3\x82\xA4\xE3\x82\xB9.kva"};
  std::printf("folder claims, archives of one name, median of %d rounds\n", kRounds);
  std::printf("%-10s %-14s %10s %12s %12s  %s\n", "archives", "name", "path", "median s", "us/archive", "last folder");
  for (unsigned count : counts) {
    for (const std::string& name : names) {
      const char* label = name[0] == 'v' ? "voice.kva" : "(kana).kva";
      std::vector<double> batch;
      std::vector<double> module;
      std::string last;
      size_t answer = 0;
      for (int round = 0; round < kRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        last = ClaimBatch(count, name);
        batch.push_back(Seconds(start));
        start = std::chrono::steady_clock::now();
        answer = ModuleBatch(count, name);
        module.push_back(Seconds(start));
      }
      std::printf("%-10u %-14s %10s %12.4f %12.2f  %s\n", count, label, "Claim", Median(batch),
                  Median(batch) * 1e6 / count, last.c_str());
      std::printf("%-10u %-14s %10s %12.4f %12.2f  (%zu bytes of JSON)\n", count, label, "module", Median(module),
                  Median(module) * 1e6 / count, answer);
    }
  }
  return 0;
}
