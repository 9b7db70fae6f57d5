// Parallel extraction: entries are grouped by output file, each group goes to one worker, and
// within a group the entries are tried from the last, so the last sound entry is the one written.
#include "convert/extract.h"

#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/names.h"

namespace convert {
namespace {

struct Task {
  std::string path;
  std::vector<uint32_t> entries;  // in archive order
};

class Extraction {
 public:
  Extraction(const platform::InputFile& file, const ArchiveTable& table, const std::atomic<bool>& stop,
             ExtractProgress* progress)
      : file_(file), table_(table), stop_(stop), progress_(progress) {}

  void Plan(const std::string& outDir) {
    std::unordered_map<std::string, size_t> taskOf;
    for (uint32_t n = 0; n < table_.entries.size(); ++n) {
      const IndexEntry& entry = table_.entries[n];
      std::string path = entry.dataSize >= kWaveEntryHeaderSize ? WavePath(outDir, entry) : std::string();
      if (path.empty()) {
        // Too short for a sound, or not a plain file name: never written, only counted.
        unwritten_.push_back(n);
        continue;
      }
      auto [it, added] = taskOf.emplace(platform::FileNameKey(path), tasks_.size());
      if (added) tasks_.push_back(Task{std::move(path), {}});
      tasks_[it->second].entries.push_back(n);
    }
  }

  ExtractSummary Run(unsigned workers) {
    for (uint32_t n : unwritten_) Count(table_.entries[n]);
    if (workers <= 1 || tasks_.size() <= 1) {
      Work();
    } else {
      std::vector<std::thread> threads;
      for (unsigned i = 0; i < workers && i < tasks_.size(); ++i) threads.emplace_back([this] { Work(); });
      for (auto& thread : threads) thread.join();
    }
    summary_.stopped = !summary_.failed && stop_.load() && progress_->entriesDone.load() < table_.entries.size();
    return summary_;
  }

 private:
  void Count(const IndexEntry& entry) {
    progress_->entriesDone.fetch_add(1, std::memory_order_relaxed);
    progress_->bytesDone.fetch_add(entry.dataSize, std::memory_order_relaxed);
  }

  void Fail(uint32_t entry, bool readFailed, WaveResult failure) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!summary_.failed) {
      summary_.failed = true;
      summary_.readFailed = readFailed;
      summary_.failedEntry = entry;
      summary_.failure = std::move(failure);
    }
    abort_ = true;
  }

  void Work() {
    std::unique_ptr<uint8_t[]> buffer;
    size_t capacity = 0;
    uint32_t written = 0;
    uint64_t bytes = 0;
    while (!stop_.load() && !abort_.load()) {
      size_t taskNo = nextTask_.fetch_add(1);
      if (taskNo >= tasks_.size()) break;
      const Task& task = tasks_[taskNo];
      bool done = false;
      for (auto it = task.entries.rbegin(); it != task.entries.rend() && !abort_.load(); ++it) {
        const IndexEntry& entry = table_.entries[*it];
        if (!done) {
          // Each worker keeps one buffer, grown to the largest entry it has met.
          if (entry.dataSize > capacity) {
            buffer.reset();
            buffer.reset(new (std::nothrow) uint8_t[entry.dataSize]);
            capacity = buffer ? entry.dataSize : 0;
            if (!buffer) {
              Fail(*it, true, WaveResult{WaveOutcome::kSkipped, task.path, "out of memory"});
              break;
            }
          }
          std::string reason;
          if (!file_.ReadAt(entry.dataOffset, buffer.get(), entry.dataSize, &reason)) {
            Fail(*it, true, WaveResult{WaveOutcome::kSkipped, task.path, reason});
            break;
          }
          if (IsSoundEntry(buffer.get(), entry.dataSize)) {
            WaveResult result = WriteWaveFile(buffer.get(), entry.dataSize, task.path);
            if (result.outcome != WaveOutcome::kWritten) {
              Fail(*it, false, std::move(result));
              break;
            }
            done = true;
            ++written;
            bytes += entry.dataSize - (kWaveEntryHeaderSize - kWaveFileHeaderSize);
          }
        }
        Count(entry);
      }
    }
    std::lock_guard<std::mutex> guard(lock_);
    summary_.filesWritten += written;
    summary_.bytesWritten += bytes;
  }

  const platform::InputFile& file_;
  const ArchiveTable& table_;
  const std::atomic<bool>& stop_;
  ExtractProgress* progress_;
  std::vector<Task> tasks_;
  std::vector<uint32_t> unwritten_;
  std::atomic<size_t> nextTask_{0};
  std::atomic<bool> abort_{false};
  std::mutex lock_;
  ExtractSummary summary_;
};

}  // namespace

ExtractSummary ExtractEntries(const platform::InputFile& file, const ArchiveTable& table,
                              const std::string& outDir, unsigned workers,
                              const std::atomic<bool>& stop, ExtractProgress* progress) {
  Extraction extraction(file, table, stop, progress);
  extraction.Plan(outDir);
  return extraction.Run(workers);
}

}  // namespace convert
