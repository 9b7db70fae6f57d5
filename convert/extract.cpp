// Entries are grouped by output file, each group goes to one worker, and within a group the
// entries are tried from the last, so the last sound entry is the one written.
#include "convert/extract.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "convert/file_names.h"
#include "convert/wave.h"
#include "platform/names.h"
#include "platform/paths.h"

namespace convert {
namespace {

struct Task {
  uint32_t first;  // into order_: the task's entries, in archive order
  uint32_t count;
};

// What a worker does with entry `n` for the output file named `file` (the name of the first of that
// file's entries): the extraction writes it, the plan only reads its header and notes the write.
using EntryAction = std::function<EntryResult(EntryStep& step, uint32_t n, const std::string& file)>;

class Extraction {
 public:
  Extraction(const platform::InputFile& file, const ArchiveTable& table, const std::atomic<bool>& stop,
             ExtractProgress* progress, EntryAction action)
      : file_(file), table_(table), names_(table), stop_(stop), progress_(progress), action_(std::move(action)) {}

  // `selection`: the entries to take, ascending; null for all of them.
  void Plan(const std::vector<uint32_t>* selection) {
    size_t count = selection ? selection->size() : table_.entries.size();
    considered_ = count;
    // 16 bytes per entry: entries sorted by the hash of their output file's key; a run of equal
    // hashes (a shared name, or a rare collision) is split by the keys themselves. Every output
    // file lies in the same folder, so the key of its name alone tells files apart.
    std::vector<std::pair<uint64_t, uint32_t>> keyed;
    keyed.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      uint32_t n = selection ? (*selection)[i] : static_cast<uint32_t>(i);
      // Entries that give no file are counted as done and never read.
      std::optional<std::string> name = names_.Of(n);
      if (!name) {
        ++unwritten_;
        continue;
      }
      keyed.emplace_back(std::hash<std::string>()(platform::FileNameKey(*name)), n);
    }
    std::sort(keyed.begin(), keyed.end());
    uint64_t total = 0;
    for (const auto& hashed : keyed) total += table_.entries[hashed.second].dataSize;
    progress_->bytesTotal = total;
    order_.reserve(keyed.size());
    for (size_t b = 0; b < keyed.size();) {
      size_t e = b + 1;
      while (e < keyed.size() && keyed[e].first == keyed[b].first) ++e;
      if (e - b == 1) {
        tasks_.push_back({static_cast<uint32_t>(order_.size()), 1});
        order_.push_back(keyed[b].second);
      } else {
        std::unordered_map<std::string, std::vector<uint32_t>> byKey;
        std::vector<std::string> keys;
        for (size_t i = b; i < e; ++i) {
          std::string key = platform::FileNameKey(*names_.Of(keyed[i].second));
          auto [it, added] = byKey.emplace(key, std::vector<uint32_t>());
          if (added) keys.push_back(key);
          it->second.push_back(keyed[i].second);
        }
        for (const std::string& key : keys) {
          const std::vector<uint32_t>& group = byKey[key];
          tasks_.push_back({static_cast<uint32_t>(order_.size()), static_cast<uint32_t>(group.size())});
          order_.insert(order_.end(), group.begin(), group.end());
        }
      }
      b = e;
    }
    // Archive order for the reads: tasks by their first entry.
    std::sort(tasks_.begin(), tasks_.end(),
              [this](const Task& a, const Task& b) { return order_[a.first] < order_[b.first]; });
  }

  ExtractSummary Run(unsigned workers) {
    progress_->entriesDone.fetch_add(unwritten_, std::memory_order_relaxed);
    size_t running = std::max<size_t>(1, std::min<size_t>(workers, tasks_.size()));
    wholeLimit_ = std::min(kWholeEntryLimit, kWholeEntryMemory / running);
    // A helper beside each worker digests its large entries while it writes them, where that
    // leaves a CPU to each: with every CPU busy, the helpers' reads would only add to the work.
    digestBeside_ = running * 2 <= std::thread::hardware_concurrency();
    if (running == 1) {
      Work();
    } else {
      std::vector<std::thread> threads;
      for (unsigned i = 0; i < workers && i < tasks_.size(); ++i) threads.emplace_back([this] { Work(); });
      for (auto& thread : threads) thread.join();
    }
    summary_.stopped = !summary_.failed && stop_.load() && progress_->entriesDone.load() < considered_;
    std::sort(summary_.notCreated.begin(), summary_.notCreated.end(),
              [](const FileNotCreated& a, const FileNotCreated& b) { return a.entry < b.entry; });
    return summary_;
  }

 private:
  void Count(const IndexEntry& entry, bool read) {
    progress_->entriesDone.fetch_add(1, std::memory_order_relaxed);
    if (read) {
      progress_->bytesDone.fetch_add(entry.dataSize, std::memory_order_relaxed);
    } else {
      progress_->bytesTotal.fetch_sub(entry.dataSize, std::memory_order_relaxed);
    }
  }

  void Fail(uint32_t entry, EntryResult failure) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!summary_.failed) {
      summary_.failed = true;
      summary_.failedEntry = entry;
      summary_.failure = std::move(failure);
    }
    abort_ = true;
  }

  void NotCreated(uint32_t entry, EntryResult failure) {
    std::lock_guard<std::mutex> guard(lock_);
    summary_.notCreated.push_back({entry, std::move(failure)});
  }

  void Work() {
    EntryStep step(file_, table_, wholeLimit_, digestBeside_);
    uint32_t written = 0;
    uint32_t shortened = 0;
    uint64_t bytes = 0;
    while (!stop_.load() && !abort_.load()) {
      size_t taskNo = nextTask_.fetch_add(1);
      if (taskNo >= tasks_.size()) break;
      const Task& task = tasks_[taskNo];
      const uint32_t* begin = order_.data() + task.first;
      std::string file = *names_.Of(*begin);
      bool done = false;
      for (const uint32_t* it = begin + task.count; it != begin && !abort_.load();) {
        --it;
        const IndexEntry& entry = table_.entries[*it];
        bool read = !done;
        if (read) {
          EntryResult result = action_(step, *it, file);
          if (result.kind == platform::Failure::kCreateFailed) {
            // The file's earlier entries would meet the same refusal: the file is given up.
            NotCreated(*it, std::move(result));
            done = true;
          } else if (result.kind != platform::Failure::kNone) {
            Fail(*it, std::move(result));
            break;
          } else if (result.written) {
            done = true;
            ++written;
            if (names_.Shortened(*it)) ++shortened;
            bytes += entry.dataSize - (kWaveEntryHeaderSize - kWaveFileHeaderSize);
          }
        }
        Count(entry, read);
      }
    }
    std::lock_guard<std::mutex> guard(lock_);
    summary_.filesWritten += written;
    summary_.namesShortened += shortened;
    summary_.bytesWritten += bytes;
  }

  const platform::InputFile& file_;
  const ArchiveTable& table_;
  EntryFileNames names_;
  const std::atomic<bool>& stop_;
  ExtractProgress* progress_;
  EntryAction action_;
  size_t considered_ = 0;
  size_t wholeLimit_ = kWholeEntryLimit;  // of each worker's buffer
  bool digestBeside_ = false;
  std::vector<Task> tasks_;
  std::vector<uint32_t> order_;
  uint32_t unwritten_ = 0;
  std::atomic<size_t> nextTask_{0};
  std::atomic<bool> abort_{false};
  std::mutex lock_;
  ExtractSummary summary_;
};

}  // namespace

ExtractSummary ExtractEntries(const platform::InputFile& file, const ArchiveTable& table,
                              const std::string& outDir, unsigned workers,
                              const std::atomic<bool>& stop, ExtractProgress* progress) {
  return ExtractEntries(file, table, outDir, workers, stop, progress, ExtractOptions());
}

ExtractSummary ExtractEntries(const platform::InputFile& file, const ArchiveTable& table,
                              const std::string& outDir, unsigned workers,
                              const std::atomic<bool>& stop, ExtractProgress* progress,
                              const ExtractOptions& options) {
  platform::TemporaryFolder temporaries(outDir);
  // A slot for each entry, each written by the one worker that takes the entry: no lock between
  // workers of small entries. 9 bytes an entry, less than its place in the index.
  std::vector<uint64_t> digests(options.digests ? table.entries.size() : 0);
  std::vector<uint8_t> digested(digests.size());
  Extraction extraction(file, table, stop, progress, [&](EntryStep& step, uint32_t n, const std::string& name) {
    if (!options.digests) return step.Run(table.entries[n], platform::JoinPath(outDir, name));
    EntryResult result = step.Run(table.entries[n], platform::JoinPath(outDir, name), &digests[n]);
    digested[n] = result.written;
    return result;
  });
  std::vector<uint32_t> sorted;
  if (options.selection) {
    sorted = *options.selection;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  }
  extraction.Plan(options.selection ? &sorted : nullptr);
  ExtractSummary summary = extraction.Run(workers);
  summary.digests.reserve(summary.filesWritten);
  for (uint32_t n = 0; n < digests.size(); ++n) {
    if (digested[n]) summary.digests.emplace_back(n, digests[n]);
  }
  return summary;
}

WritePlan PlanWrites(const platform::InputFile& file, const ArchiveTable& table,
                     const std::vector<uint32_t>* selection) {
  WritePlan plan;
  std::atomic<bool> stop{false};
  ExtractProgress progress;
  auto note = [&table, &plan](EntryStep& step, uint32_t n, const std::string& name) {
    const IndexEntry& entry = table.entries[n];
    EntryResult result;
    uint8_t header[kWaveEntryHeaderSize];
    if (!step.ReadHeader(entry, header, &result)) return result;
    plan.writes.push_back({n, name, WaveFileOf(header, entry.dataOffset, entry.dataSize)});
    result.written = true;
    return result;
  };
  std::vector<uint32_t> sorted;
  if (selection) {
    sorted = *selection;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  }
  // At most one write an entry, held at once: growing the list as it fills would hold it up to
  // three times over (300,000 writes take about 20 MiB).
  plan.writes.reserve(selection ? sorted.size() : table.entries.size());
  // One worker: the plan is what a run with one worker writes, up to its first failure.
  Extraction extraction(file, table, stop, &progress, note);
  extraction.Plan(selection ? &sorted : nullptr);
  ExtractSummary summary = extraction.Run(1);
  if (summary.failed) {
    plan.failed = true;
    plan.failedEntry = summary.failedEntry;
    plan.reason = summary.failure.reason;
  }
  std::sort(plan.writes.begin(), plan.writes.end(),
            [](const PlannedWrite& a, const PlannedWrite& b) { return a.entry < b.entry; });
  return plan;
}

}  // namespace convert
