#include "cli/kva2wav.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/progress.h"
#include "cli/words.h"
#include "convert/archive.h"
#include "convert/batch_folders.h"
#include "convert/digest.h"
#include "convert/entry_info.h"
#include "convert/entry_name.h"
#include "convert/extract.h"
#include "convert/file_names.h"
#include "convert/listing.h"
#include "convert/since.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/names.h"
#include "platform/paths.h"

#include "miruwav_version.h"

namespace cli {
namespace {

// The manual page kva2wav.1 lists the same options; the release test compares the two.
const char kUsage[] =
    "Usage: kva2wav [options] ARCHIVE...\n"
    "Converts the sound entries of .kva archives into WAV files.\n"
    "\n"
    "  -o, --output DIR   root of the output (default: the current folder), created with its\n"
    "                     parents; each archive goes to DIR/<base name>/, a later one of\n"
    "                     the same name to DIR/<base name> (2)/\n"
    "  -l, --list         list the entries of each archive instead of converting\n"
    "  --format FORMAT    with --list, a list for programs: tsv, csv or json, each\n"
    "                     entry with its digest (see the manual page for the columns)\n"
    "  --since OLD        compare with an earlier version: OLD is an archive or a folder\n"
    "                     of archives; write only the new and changed files, or with\n"
    "                     --list, add whether each is new, changed or the same, and list\n"
    "                     the removed ones\n"
    "  -j, --jobs N       write with N workers, 1 to 9999 (default: the number of CPUs)\n"
    "  -q, --quiet        print only errors\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version and the licence\n"
    "  --                 take every later argument as an archive\n"
    "\n"
    "Exit status: 0 all converted, 1 something failed, 2 usage error, 130 stopped by Ctrl+C.\n";

// MIRUWAV_VERSION has to be a string literal, since the text is joined by the compiler.
const char kVersion[] = "kva2wav (MiruWav) " MIRUWAV_VERSION "\nLicense: MIT\n";

enum class Format { kTable, kTsv, kCsv, kJson };

struct Options {
  std::string outputRoot = ".";
  bool list = false;
  Format format = Format::kTable;
  bool formatGiven = false;
  std::optional<std::string> since;
  // 0 stands for "not given"; ParseJobs refuses a 0 from the user, so the two cannot be confused.
  unsigned jobs = 0;
  bool quiet = false;
  std::vector<std::string> archives;
};

// kError comes with a message in *error; kHelp and kVersion leave the options half filled, and the
// caller must not use them.
enum class Parse { kRun, kHelp, kVersion, kError };

bool ParseJobs(const std::string& text, unsigned* jobs) {
  // Four digits at most keep std::stoul from overflowing and cap the value at 9999. The digit test
  // also refuses signs and spaces, which stoul would accept: "0008" gives 8, "+8" and "00008"
  // fail.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *jobs = static_cast<unsigned>(std::stoul(text));
  return *jobs >= 1;
}

Parse ParseArgs(const std::vector<std::string>& args, Options* options, std::string* error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options->archives.push_back(arg);
      continue;
    }
    auto value = [&](const std::string& name, size_t prefix, std::string* out) {
      if (arg.size() > prefix) {
        *out = arg.substr(arg[prefix] == '=' ? prefix + 1 : prefix);
        return true;
      }
      if (i + 1 >= args.size()) {
        *error = "option " + name + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    std::string text;
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      return Parse::kHelp;
    } else if (arg == "-V" || arg == "--version") {
      return Parse::kVersion;
    } else if (arg == "-l" || arg == "--list") {
      options->list = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options->quiet = true;
    } else if (arg.compare(0, 2, "-o") == 0 || arg == "--output" || arg.compare(0, 9, "--output=") == 0) {
      if (!value("--output", arg[1] == 'o' ? 2 : 8, &text)) return Parse::kError;
      if (text.empty()) {
        *error = "the output folder must not be empty";
        return Parse::kError;
      }
      options->outputRoot = text;
    } else if (arg == "--format" || arg.compare(0, 9, "--format=") == 0) {
      if (!value("--format", 8, &text)) return Parse::kError;
      if (text == "tsv") {
        options->format = Format::kTsv;
      } else if (text == "csv") {
        options->format = Format::kCsv;
      } else if (text == "json") {
        options->format = Format::kJson;
      } else {
        *error = "--format takes tsv, csv or json, not '" + text + "'";
        return Parse::kError;
      }
      options->formatGiven = true;
    } else if (arg == "--since" || arg.compare(0, 8, "--since=") == 0) {
      if (!value("--since", 7, &text)) return Parse::kError;
      if (text.empty()) {
        *error = "--since needs an archive or a folder of archives";
        return Parse::kError;
      }
      options->since = text;
    } else if (arg.compare(0, 2, "-j") == 0 || arg == "--jobs" || arg.compare(0, 7, "--jobs=") == 0) {
      if (!value("--jobs", arg[1] == 'j' ? 2 : 6, &text)) return Parse::kError;
      if (!ParseJobs(text, &options->jobs)) {
        *error = "--jobs takes a whole number from 1 to 9999, not '" + text + "'";
        return Parse::kError;
      }
    } else {
      *error = "unknown option '" + arg + "'";
      return Parse::kError;
    }
  }
  if (options->archives.empty()) {
    *error = "no archive given";
    return Parse::kError;
  }
  if (options->formatGiven && !options->list) {
    *error = "--format goes with --list";
    return Parse::kError;
  }
  return Parse::kRun;
}

// kva2wav's words for a failure at entry `entry` of the archive printed as `archive`: one that ended
// its extraction, or a file that could not be created.
std::string FailureLine(const std::string& archive, uint32_t entry, const convert::EntryResult& failure) {
  // The prefix is complete before the switch, so a kind without words of its own still names the
  // archive and the entry.
  std::string line = "kva2wav: " + archive + ": entry " + std::to_string(entry) + ": ";
  switch (failure.kind) {
    case platform::Failure::kNone: break;
    case platform::Failure::kOpenFailed:
    case platform::Failure::kReadFailed: return line + "cannot read the archive: " + failure.reason;
    case platform::Failure::kOutOfMemory: return line + "not enough memory for the entry";
    case platform::Failure::kCreateFailed: return line + "cannot create " + convert::Printable(failure.path) + ": " + failure.reason;
    case platform::Failure::kWriteFailed: return line + "cannot write " + convert::Printable(failure.path) + ": " + failure.reason;
  }
  return line;
}

// How much of a damaged archive gives nothing, and why: the lists' words (convert/listing.h).
using convert::DescribeDamage;

// What --since finds of each file, as convert/since.h compares it.
using convert::Change;
using convert::ChangeName;
using convert::WrittenFiles;

// The earlier version an archive is compared with: none (every entry new), or an archive read
// whole, with the files it writes.
struct Earlier {
  bool matched = false;
  std::string shown;  // its path as printed
  std::unique_ptr<platform::InputFile> file;
  convert::ArchiveTable table;
  WrittenFiles files;
};

// OLD as --since names it: a folder of archives, or one archive.
struct SinceSource {
  std::string path;
  bool folder = false;
  std::set<std::string> names;  // of the folder's files
  bool onlyArchive = false;     // one archive is given: OLD, when a file, is its earlier version
};

// Finds and reads the earlier version of `archive`; false with `error` (the whole message's tail)
// when OLD holds one that cannot be read in full: a comparison with part of it would call entries
// new or removed that are not.
bool ReadEarlier(const SinceSource& since, const std::string& archive, unsigned workers, Earlier* earlier,
                 std::string* error) {
  std::vector<std::string> names;
  if (since.folder) names.assign(since.names.begin(), since.names.end());
  else names.push_back(platform::FileNamePart(since.path));
  std::optional<size_t> found =
      convert::EarlierVersionOf(platform::FileNamePart(archive), names, since.folder, since.onlyArchive);
  if (!found) return true;
  std::string path = since.folder ? platform::JoinPath(since.path, names[*found]) : since.path;
  earlier->matched = true;
  earlier->shown = convert::Printable(path);
  const std::string prefix = "cannot compare with " + earlier->shown + ": ";
  std::string reason;
  earlier->file = platform::OpenInputFile(path, &reason);
  if (!earlier->file) {
    *error = prefix + "cannot open: " + convert::Printable(reason);
    return false;
  }
  convert::EarlierVersion version;
  switch (convert::ReadEarlierVersion(*earlier->file, workers, &version, &reason)) {
    case convert::EarlierProblem::kNone: break;
    case convert::EarlierProblem::kMemory: *error = prefix + "not enough memory for the index"; return false;
    case convert::EarlierProblem::kRejected: *error = prefix + convert::DescribeRejection(version.table); return false;
    case convert::EarlierProblem::kDamaged:
      *error = prefix + "it is damaged: " + DescribeDamage(version.table);
      return false;
    case convert::EarlierProblem::kUnreadable: *error = prefix + convert::Printable(reason); return false;
  }
  earlier->table = std::move(version.table);
  earlier->files = std::move(version.files);
  return true;
}

// One row of a listing, its fields as the machine formats give them (empty: none).
struct Row {
  uint32_t index = 0;
  std::string name;  // as decoded, control characters and all
  uint32_t offset = 0;
  uint32_t size = 0;
  convert::EntryInfo info;
  Change change = Change::kNone;
};

Row RowOf(const platform::InputFile& file, const convert::EntryFileNames& names, uint32_t n, bool digest) {
  const convert::ArchiveTable& table = names.table();
  const convert::IndexEntry& entry = table.entries[n];
  Row row;
  row.index = n;
  row.name = convert::DecodeCp932(table.Name(entry));
  row.offset = entry.dataOffset;
  row.size = entry.dataSize;
  row.info = convert::DescribeEntry(file, names, n, digest);
  return row;
}

// Writes each archive's listing in one format, and what starts and ends the whole output.
class Listing {
 public:
  Listing(Format format, bool since, std::FILE* out)
      : format_(format),
        since_(since),
        out_(out),
        writer_(format == Format::kJson  ? convert::ListFormat::kJson
                : format == Format::kCsv ? convert::ListFormat::kCsv
                                         : convert::ListFormat::kTsv,
                since) {}

  void Begin() {
    if (format_ != Format::kTable) Put(writer_.Begin());
  }

  void End() {
    if (format_ != Format::kTable) Put(writer_.End());
  }

  // `folder`: the output folder, empty when the archive holds none; `earlier`: null without
  // --since.
  void Archive(const std::string& archive, const convert::ArchiveTable& table, const std::vector<Row>& rows,
               const std::vector<Row>& removed, const std::string& folder, const Earlier* earlier) {
    if (format_ == Format::kTable) {
      Table(archive, table, rows, removed, folder, earlier);
      return;
    }
    Put(writer_.ArchiveBegin(archive, folder.empty() ? std::nullopt : std::optional<std::string>(folder),
                             table.header.entryCount));
    for (const Row& row : rows) Put(writer_.Row(ListRowOf(row)));
    if (since_) {
      Put(writer_.RemovedBegin(earlier && earlier->matched ? std::optional<std::string>(earlier->shown) : std::nullopt));
      for (const Row& row : removed) Put(writer_.Row(ListRowOf(row)));
    }
    Put(writer_.ArchiveEnd(table));
  }

 private:
  void Put(const std::string& text) { std::fputs(text.c_str(), out_); }

  static convert::ListRow ListRowOf(const Row& row) {
    convert::ListRow listed;
    listed.index = row.index;
    listed.name = row.name;
    listed.size = row.size;
    listed.info = row.info;
    listed.change = ChangeName(row.change);
    return listed;
  }

  // Today's table for eyes, with the change column at its end under --since.
  void Table(const std::string& shown, const convert::ArchiveTable& table, const std::vector<Row>& rows,
             const std::vector<Row>& removed, const std::string& outDir, const Earlier* earlier) {
    std::string against;
    if (earlier) against = earlier->matched ? ", compared with " + earlier->shown : ", not in the earlier version: all new";
    std::fprintf(out_, "%s: %s%s\n", shown.c_str(), Entries(table.header.entryCount).c_str(), against.c_str());
    std::fprintf(out_, "index\tname\toffset\tsize\tkind\tchannels\trate\tbits\tduration\tfile%s\n",
                 earlier ? "\tchange" : "");
    auto print = [&](const Row& row) {
      const convert::EntryInfo& info = row.info;
      std::string details = "-\t-\t-\t-";
      std::string target = "-";
      if (info.kind == convert::EntryKind::kSound) {
        char text[96];
        std::snprintf(text, sizeof text, "%u\t%u\t%u\t", info.format.channels, info.format.samplesPerSecond,
                      info.format.bitsPerSample);
        details = text;
        details += info.DurationText().value_or("-");
        target = info.fileName ? platform::JoinPath(outDir, *info.fileName) : "- (name is not a file name)";
      }
      std::string change;
      if (earlier) change = std::string("\t") + (row.change == Change::kNone ? "-" : ChangeName(row.change));
      std::fprintf(out_, "%u\t%s\t%u\t%u\t%s\t%s\t%s%s\n", row.index, convert::Printable(row.name).c_str(), row.offset,
                   row.size, convert::EntryKindName(info.kind), details.c_str(), convert::Printable(target).c_str(),
                   change.c_str());
    };
    for (const Row& row : rows) print(row);
    for (const Row& row : removed) print(row);
  }

  Format format_;
  bool since_;
  std::FILE* out_;
  convert::ListWriter writer_;
};

// The rows of an archive's listing, each with its change against `earlier` under --since (a file
// is compared by the entry written for it; earlier entries of the same file get none); and the
// removed files of `earlier`, as rows of its own entries.
void ListRows(const platform::InputFile& file, const convert::ArchiveTable& table, bool digests,
              const Earlier* earlier, std::vector<Row>* rows, std::vector<Row>* removed) {
  const convert::EntryFileNames names(table);
  for (uint32_t n = 0; n < table.entries.size(); ++n) rows->push_back(RowOf(file, names, n, digests));
  if (!earlier) return;
  convert::WritePlan plan = convert::PlanWrites(file, table, nullptr);
  std::set<std::string> written;
  for (const convert::PlannedWrite& write : plan.writes) {
    written.insert(write.file);
    Row& row = (*rows)[write.entry];
    if (!row.info.digest) continue;
    row.change = convert::ChangeOf(earlier->matched ? &earlier->files : nullptr, write.file, *row.info.digest);
  }
  if (!earlier->matched) return;
  const convert::EntryFileNames oldNames(earlier->table);
  for (uint32_t entry : convert::RemovedEntries(earlier->files, written)) {
    removed->push_back(RowOf(*earlier->file, oldNames, entry, true));
    removed->back().change = Change::kRemoved;
  }
}

}  // namespace

int RunKva2wav(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
               const Terminal* errTerminal, const std::atomic<bool>& stop) {
  Options options;
  std::string error;
  switch (ParseArgs(args, &options, &error)) {
    case Parse::kHelp: std::fputs(kUsage, out); return kExitOk;
    case Parse::kVersion: std::fputs(kVersion, out); return kExitOk;
    case Parse::kError:
      std::fprintf(err, "kva2wav: %s\nTry 'kva2wav --help' for more information.\n", error.c_str());
      return kExitUsage;
    case Parse::kRun: break;
  }
  unsigned jobs = options.jobs ? options.jobs : std::thread::hardware_concurrency();
  if (jobs == 0) jobs = 1;

  // OLD is read before anything is written: one that is missing or unreadable ends the run.
  std::optional<SinceSource> since;
  if (options.since) {
    since.emplace();
    since->path = *options.since;
    since->onlyArchive = options.archives.size() == 1;
    std::vector<std::string> names;
    switch (platform::ListFiles(since->path, &names)) {
      case platform::FolderListing::kListed:
        since->folder = true;
        since->names.insert(names.begin(), names.end());
        break;
      case platform::FolderListing::kUnreadable:
        std::fprintf(err, "kva2wav: %s: cannot read the folder\n", convert::Printable(since->path).c_str());
        return kExitFailed;
      case platform::FolderListing::kNotAFolder: {
        std::string reason;
        if (!platform::OpenInputFile(since->path, &reason)) {
          std::fprintf(err, "kva2wav: %s: cannot open: %s\n", convert::Printable(since->path).c_str(),
                       convert::Printable(reason).c_str());
          return kExitFailed;
        }
        break;
      }
    }
  }
  const bool digests = options.format != Format::kTable || since;
#ifdef _WIN32
  // A list for programs has the same bytes on every system: no carriage return before each line feed.
  if (options.list && options.format != Format::kTable) _setmode(_fileno(out), _O_BINARY);
#endif
  Listing listing(options.format, since.has_value(), out);
  if (options.list) listing.Begin();

  int status = kExitOk;
  convert::BatchFolders folders;
  for (const std::string& archive : options.archives) {
    if (stop.load()) break;
    // Paths are printed escaped as entry names are: a name cannot send commands to the terminal.
    const std::string shown = convert::Printable(archive);
    std::string reason;
    std::unique_ptr<platform::InputFile> file = platform::OpenInputFile(archive, &reason);
    if (!file) {
      std::fprintf(err, "kva2wav: %s: cannot open: %s\n", shown.c_str(), convert::Printable(reason).c_str());
      status = kExitFailed;
      continue;
    }
    convert::ArchiveTable table;
    try {
      table = convert::ReadArchiveTable(*file);
    } catch (const std::bad_alloc&) {
      std::fprintf(err, "kva2wav: %s: not enough memory for the index\n", shown.c_str());
      status = kExitFailed;
      continue;
    }
    if (table.rejection != convert::Rejection::kNone) {
      std::fprintf(err, "kva2wav: %s: %s\n", shown.c_str(), convert::DescribeRejection(table).c_str());
      status = kExitFailed;
      continue;
    }
    Earlier earlier;
    if (since && !ReadEarlier(*since, archive, jobs, &earlier, &error)) {
      std::fprintf(err, "kva2wav: %s: %s\n", shown.c_str(), error.c_str());
      status = kExitFailed;
      continue;
    }
    // Only an archive that writes claims its folder, a listed one as a run would: a file that is no
    // archive, or one of which nothing can be walked, leaves its name to the next.
    std::string outDir;
    if (!table.NothingWalkable()) outDir = platform::FolderInside(options.outputRoot, folders.Claim(archive));
    if (table.Damaged()) status = kExitFailed;
    std::string damage = table.Damaged() ? "kva2wav: " + shown + ": " + DescribeDamage(table) + "\n" : "";
    if (options.list) {
      std::vector<Row> rows;
      std::vector<Row> removed;
      ListRows(*file, table, digests, since ? &earlier : nullptr, &rows, &removed);
      listing.Archive(options.format == Format::kTable ? shown : archive, table, rows, removed, outDir,
                      since ? &earlier : nullptr);
      if (since && !earlier.matched && options.format != Format::kTable) {
        std::fprintf(err, "kva2wav: %s: not in the earlier version: all new\n", shown.c_str());
      }
      // An entry that could not be read for its digest is a failure, said with its reason, never
      // a success. (Today's table goes on as it was.)
      for (const Row& row : rows) {
        if (!digests || row.info.kind != convert::EntryKind::kUnreadable) continue;
        std::fprintf(err, "kva2wav: %s: entry %u: cannot read the archive: %s\n", shown.c_str(), row.index,
                     convert::Printable(row.info.reason).c_str());
        status = kExitFailed;
      }
      std::fputs(damage.c_str(), err);
      continue;
    }
    // Nothing of the index could be walked: no folder, only the report.
    if (table.NothingWalkable()) {
      std::fputs(damage.c_str(), err);
      continue;
    }
    if (!platform::CreateFolders(outDir, &reason)) {
      std::fprintf(err, "kva2wav: %s: cannot create the output folder %s\n", shown.c_str(),
                   convert::Printable(reason).c_str());
      status = kExitFailed;
      continue;
    }
    // Under --since, only the files that are new or changed are written: every entry of such a
    // file is taken, so that the one written and the name it is written under are a whole run's.
    std::vector<uint32_t> selection;
    std::string comparison;
    if (since && !earlier.matched) {
      // Nothing to compare with: every file is new, and no digest is needed to say so.
      convert::WritePlan plan = convert::PlanWrites(*file, table, nullptr);
      if (plan.failed) {
        std::fprintf(err, "kva2wav: %s: entry %u: cannot read the archive: %s\n", shown.c_str(), plan.failedEntry,
                     convert::Printable(plan.reason).c_str());
        status = kExitFailed;
        continue;
      }
      comparison = ", not in the earlier version: all " + std::to_string(plan.writes.size()) + " new";
    } else if (since) {
      WrittenFiles files;
      if (!convert::DigestWrites(*file, table, jobs, &files, &error)) {
        std::fprintf(err, "kva2wav: %s: %s\n", shown.c_str(), convert::Printable(error).c_str());
        status = kExitFailed;
        continue;
      }
      convert::SinceSelection taken = convert::SelectNewAndChanged(table, files, earlier.files);
      selection = std::move(taken.entries);
      const uint32_t* counts = taken.counts;
      comparison = ", compared with " + earlier.shown + ": " + std::to_string(counts[1]) + " new, " +
                   std::to_string(counts[2]) + " changed, " + std::to_string(counts[3]) + " same, " +
                   std::to_string(counts[4]) + " removed";
    }
    convert::ExtractOptions extractOptions;
    if (since && earlier.matched) extractOptions.selection = &selection;
    // The entries a comparison leaves out are done with once compared.
    const uint32_t passedOver =
        extractOptions.selection ? static_cast<uint32_t>(table.entries.size() - selection.size()) : 0;
    convert::ExtractProgress progress;
    auto started = std::chrono::steady_clock::now();
    convert::ExtractSummary summary;
    {
      std::unique_ptr<ProgressLine> line;
      if (errTerminal && !options.quiet) {
        line = std::make_unique<ProgressLine>(err, *errTerminal, archive, &archive - options.archives.data() + 1,
                                              options.archives.size(),
                                              static_cast<uint32_t>(table.entries.size()) - passedOver, progress);
      }
      summary = convert::ExtractEntries(*file, table, outDir, jobs, stop, &progress, extractOptions);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (const convert::FileNotCreated& refused : summary.notCreated) {
      std::fprintf(err, "%s\n", FailureLine(shown, refused.entry, refused.failure).c_str());
    }
    if (summary.failed) std::fprintf(err, "%s\n", FailureLine(shown, summary.failedEntry, summary.failure).c_str());
    const bool faulted = summary.failed || !summary.notCreated.empty();
    if (faulted) status = kExitFailed;
    if (!options.quiet || faulted) {
      std::string how = summary.failed ? "failed" : summary.stopped ? "stopped" : table.Damaged() ? "damaged" : "";
      if (!summary.notCreated.empty()) {
        if (!how.empty()) how += ", ";
        how += Files(summary.notCreated.size()) + " not created";
      }
      if (how.empty()) how = "done";
      std::string shortened;
      if (summary.namesShortened > 0) {
        shortened = ", " + Counted(summary.namesShortened, "name", "names") + " shortened to fit the file system";
      }
      std::fprintf(faulted ? err : out, "%s: %s, %u of %s, %s written to %s%s%s (%.1f MiB in %.2f s)\n",
                   shown.c_str(), how.c_str(), progress.entriesDone.load() + passedOver,
                   Entries(table.header.entryCount).c_str(), Files(summary.filesWritten).c_str(),
                   convert::Printable(outDir).c_str(), shortened.c_str(), comparison.c_str(),
                   Mebibytes(summary.bytesWritten), seconds);
    }
    if (summary.stopped) return kExitStopped;
    std::fputs(damage.c_str(), err);
  }
  if (options.list) listing.End();
  return stop.load() ? kExitStopped : status;
}

}  // namespace cli
