/*
 * Digests the files an archive would write and compares them, by name, with those of an earlier
 * version. ReadEarlierVersion reads the earlier table and has DigestWrites fill a map from file
 * name to entry and digest. ChangeOf looks up a single file in such a map, RemovedEntries finds
 * the names that are gone, and SelectNewAndChanged uses both to choose the entries to convert. The
 * maps are ordered by name, so results wanted in index order are sorted or gathered from the
 * table.
 */
#include "convert/since.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

#include "convert/digest.h"
#include "convert/extract.h"
#include "convert/file_names.h"
#include "platform/names.h"

namespace convert {

const char* ChangeName(Change change) {
  // The words and their order match kListChanges in listing.h, which is indexed by number.
  switch (change) {
    case Change::kNone: return "";
    case Change::kNew: return "new";
    case Change::kChanged: return "changed";
    case Change::kSame: return "same";
    case Change::kRemoved: return "removed";
  }
  return "";
}

std::optional<size_t> EarlierVersionOf(const std::string& name, const std::vector<std::string>& earlier, bool folder,
                                       bool onlyArchive) {
  if (!folder) {
    // A single archive may match under another name only when `onlyArchive` is set; an empty list
    // matches nothing.
    if (earlier.size() == 1 && (onlyArchive || earlier[0] == name)) return 0;
    return std::nullopt;
  }
  auto found = std::find(earlier.begin(), earlier.end(), name);
  if (found == earlier.end()) return std::nullopt;
  return static_cast<size_t>(found - earlier.begin());
}

bool DigestWrites(const platform::InputFile& file, const ArchiveTable& table, unsigned workers, WrittenFiles* files,
                  std::string* error) {
  WritePlan plan = PlanWrites(file, table, nullptr);
  if (plan.failed) {
    *error = "entry " + std::to_string(plan.failedEntry) + ": cannot read the archive: " + plan.reason;
    return false;
  }
  const size_t count = plan.writes.size();
  // Each write has its own slot in these vectors, and a slot is touched only by the thread that
  // claimed its index, so no lock is needed.
  std::vector<uint64_t> digests(count);
  std::vector<platform::Failure> failures(count, platform::Failure::kNone);
  std::vector<std::string> reasons(count);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    // The failure flag is tested before an index is claimed, so a claimed write is always tried.
    // After a failure no new work is started, but reads under way finish.
    for (size_t i; !failed.load() && (i = next.fetch_add(1)) < count;) {
      failures[i] = DigestWave(file, plan.writes[i].wave, &digests[i], &reasons[i]);
      if (failures[i] != platform::Failure::kNone) failed = true;
    }
  };
  std::vector<std::thread> threads;
  // The calling thread is one of the workers: 4 workers and 3 writes start 2 threads, and 0 or 1
  // workers start none.
  for (unsigned t = 1; t < workers && t < count; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  // Indexes are claimed in ascending order, so untried writes, whose slots still say kNone, lie
  // after a failed one, and the loop returns before reaching them. On failure `files` may already
  // hold the writes before it.
  for (size_t i = 0; i < count; ++i) {
    const PlannedWrite& write = plan.writes[i];
    if (failures[i] != platform::Failure::kNone) {
      *error = "entry " + std::to_string(write.entry) + ": " +
               (failures[i] == platform::Failure::kOutOfMemory ? "not enough memory for the entry"
                                                               : "cannot read the archive: " + reasons[i]);
      return false;
    }
    (*files)[write.file] = {write.entry, digests[i]};
  }
  return true;
}

EarlierProblem ReadEarlierVersion(const platform::InputFile& file, unsigned workers, EarlierVersion* earlier,
                                  std::string* error) {
  try {
    earlier->table = ReadArchiveTable(file);
  } catch (const std::bad_alloc&) {
    return EarlierProblem::kMemory;
  }
  // The table is judged first, so an archive that cannot be compared is turned down before its
  // entries are digested.
  if (earlier->table.rejection != Rejection::kNone) return EarlierProblem::kRejected;
  if (earlier->table.Damaged()) return EarlierProblem::kDamaged;
  if (!DigestWrites(file, earlier->table, workers, &earlier->files, error)) return EarlierProblem::kUnreadable;
  return EarlierProblem::kNone;
}

Change ChangeOf(const WrittenFiles* earlier, const std::string& file, uint64_t digest) {
  if (!earlier) return Change::kNew;
  auto it = earlier->find(file);
  if (it == earlier->end()) return Change::kNew;
  return it->second.digest == digest ? Change::kSame : Change::kChanged;
}

std::vector<uint32_t> RemovedEntries(const WrittenFiles& earlier, const std::set<std::string>& written) {
  std::vector<uint32_t> removed;
  for (const auto& [name, old] : earlier) {
    if (!written.count(name)) removed.push_back(old.entry);
  }
  // The map gave the entries in order of file name.
  std::sort(removed.begin(), removed.end());
  return removed;
}

SinceSelection SelectNewAndChanged(const ArchiveTable& table, const WrittenFiles& files, const WrittenFiles& earlier) {
  SinceSelection selection;
  std::set<std::string> keys;
  std::set<std::string> written;
  for (const auto& [name, file] : files) {
    Change change = ChangeOf(&earlier, name, file.digest);
    ++selection.counts[static_cast<int>(change)];
    // Keys are gathered instead of names, so that different spellings of the same file select the
    // same entries below.
    if (change != Change::kSame) keys.insert(platform::FileNameKey(name));
    // Unchanged files count as written too; without them RemovedEntries would report them as
    // removed.
    written.insert(name);
  }
  selection.counts[static_cast<int>(Change::kRemoved)] = static_cast<uint32_t>(RemovedEntries(earlier, written).size());
  const EntryFileNames names(table);
  for (uint32_t n = 0; n < table.entries.size(); ++n) {
    std::optional<std::string> name = names.Of(n);
    // Takes every entry that shares the file, not just the one written. If entries 3 and 7 give
    // one file and it changed, both are selected, and which of them is written is settled as in a
    // whole run.
    if (name && keys.count(platform::FileNameKey(*name))) selection.entries.push_back(n);
  }
  return selection;
}

}  // namespace convert
