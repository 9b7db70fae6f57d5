// Extraction of a recognised archive's sound entries by several workers, for the command line.
// The files written are the same whatever the number of workers: when several entries map to one
// output file, only the last sound entry among them is written, as a one-at-a-time run leaves it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "convert/archive.h"
#include "convert/entry_step.h"
#include "convert/wave.h"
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

// A WAV file that could not be created, from entry `entry`.
struct FileNotCreated {
  uint32_t entry = 0;
  EntryResult failure;  // kCreateFailed, with the file's path and the system's reason
};

struct ExtractSummary {
  uint32_t filesWritten = 0;
  uint64_t bytesWritten = 0;
  uint32_t namesShortened = 0;  // of the files written, those under a name cut to fit (EntryFileNames)
  bool stopped = false;
  // Each costs only its own file: the run goes on. In archive order of their entries.
  std::vector<FileNotCreated> notCreated;
  // The first failure that ends the archive: a read of the archive, or a write of a WAV file.
  bool failed = false;
  uint32_t failedEntry = 0;
  EntryResult failure;
  // With ExtractOptions::digests: the digest of each file written, by its entry, in archive order.
  std::vector<std::pair<uint32_t, uint64_t>> digests;
};

struct ExtractOptions {
  // The entries to take (indices into table.entries, each below its size); null for all. Of each
  // output file, the last sound entry among those taken is written.
  const std::vector<uint32_t>* selection = nullptr;
  // Digest each file as it is written (DigestOf), into ExtractSummary::digests.
  bool digests = false;
};

// Writes every sound entry of `table` whose data lies inside the file into `outDir` (which must
// exist) with `workers` threads, under the names EntryFileNames gives. Workers look at `stop`
// before each entry; the entries under way are finished first.
ExtractSummary ExtractEntries(const platform::InputFile& file, const ArchiveTable& table,
                              const std::string& outDir, unsigned workers,
                              const std::atomic<bool>& stop, ExtractProgress* progress);
ExtractSummary ExtractEntries(const platform::InputFile& file, const ArchiveTable& table,
                              const std::string& outDir, unsigned workers,
                              const std::atomic<bool>& stop, ExtractProgress* progress,
                              const ExtractOptions& options);

// One file a save writes, from entry `entry`.
struct PlannedWrite {
  uint32_t entry = 0;
  std::string file;  // its name inside the archive's output folder
  WaveFileParts wave;
};

struct WritePlan {
  std::vector<PlannedWrite> writes;  // in archive order of the entry written
  // A read of the archive failed at `failedEntry`: the writes are those before it, as a run with
  // one worker leaves them.
  bool failed = false;
  uint32_t failedEntry = 0;
  std::string reason;
};

// The files ExtractEntries writes for the entries of `selection` (indices into table.entries,
// each below its size; null for all): for each output file the last sound entry that gives it.
// Reads the header of each entry that gives a file name, from the last of each file's entries
// until a sound entry is met, and nothing more.
WritePlan PlanWrites(const platform::InputFile& file, const ArchiveTable& table,
                     const std::vector<uint32_t>* selection);

}  // namespace convert
