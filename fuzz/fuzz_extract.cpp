// The command line's parallel run, ExtractEntries, over an in-memory archive into a scratch
// folder: the files left must be exactly those a one-at-a-time run leaves, damaged entries
// walked over without a read.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/extract.h"
#include "fuzz/fuzz_support.h"
#include "tests/hostile/counting_file.h"
#include "tests/support/memory_file.h"

using fuzzkit::Check;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = fuzzkit::ScratchRoot();
  fs::path outDir = root / "out";
  fs::create_directories(outDir);
  testkit::MemoryFile memory(data, size);
  hostile::CountingFile file(memory);
  convert::ArchiveTable table = convert::ReadArchiveTable(file);
  if (table.rejection != convert::Rejection::kNone) return 0;

  unsigned workers = 1 + static_cast<unsigned>(size % 3);
  std::atomic<bool> stop{false};
  convert::ExtractProgress progress;
  convert::ExtractSummary summary =
      convert::ExtractEntries(file, table, outDir.string(), workers, stop, &progress);
  Check(!file.outsideFile.load(), "a read reached outside the file");
  Check(file.largestRead.load() <= size, "a read larger than the file");
  Check(fuzzkit::Names(root) == std::vector<std::string>{"out"}, "output outside its folder");
  Check(!summary.stopped, "stopped unasked");
  fuzzkit::Folder model = fuzzkit::ModelFolder(data, size, table, table.entries.size());
  // Every name is fitted to what the file system holds, so no write into a fresh folder fails.
  Check(!summary.failed, "a write failed: " + summary.failure.path + ": " + summary.failure.reason);
  Check(summary.notCreated.empty(), "a file was not created");
  Check(progress.entriesDone.load() == table.entries.size(), "entries left unwalked");
  Check(progress.bytesDone.load() == progress.bytesTotal.load(), "bytes read differ from the bytes to read");
  Check(summary.filesWritten == model.size(), "files counted differ from files written");
  fuzzkit::CheckFolder(outDir, model, "extracted");
  fuzzkit::EmptyFolder(outDir);
  return 0;
}
