// Extraction of a recognised archive's sound entries by several workers, for the command line.
// The files written are the same whatever the number of workers: when several entries map to one
// output file, only the last sound entry among them is written, as a one-at-a-time run leaves it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "convert/archive.h"
#include "convert/entry_step.h"
#include "platform/files.h"

namespace convert {

struct ExtractProgress {
  std::atomic<uint32_t> entriesDone{0};
  // The sizes of the entries read, and of those to be read: set before the first read, and left by
  // an entry passed over for a later entry of the same file. Damaged entries and entries that give
  // no file are never read and count in neither.
  std::atomic<uint64_t> bytesDone{0};
  std::atomic<uint64_t> bytesTotal{0};
};

struct ExtractSummary {
  uint32_t filesWritten = 0;
  uint64_t bytesWritten = 0;
  bool stopped = false;
  // The first failure, which ends the archive: a read of the archive, or a WAV file.
  bool failed = false;
  uint32_t failedEntry = 0;
  EntryResult failure;
};

// Writes every sound entry of `table` whose data lies inside the file into `outDir` (which must exist) with `workers` threads.
// Workers look at `stop` before each entry; the entries under way are finished first.
ExtractSummary ExtractEntries(const platform::InputFile& file, const ArchiveTable& table,
                              const std::string& outDir, unsigned workers,
                              const std::atomic<bool>& stop, ExtractProgress* progress);

}  // namespace convert
