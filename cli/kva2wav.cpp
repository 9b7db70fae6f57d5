#include "cli/kva2wav.h"

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "cli/progress.h"
#include "cli/words.h"
#include "convert/archive.h"
#include "convert/batch_folders.h"
#include "convert/entry_info.h"
#include "convert/entry_name.h"
#include "convert/extract.h"
#include "convert/file_names.h"
#include "platform/files.h"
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
    "  -j, --jobs N       write with N workers, 1 to 9999 (default: the number of CPUs)\n"
    "  -q, --quiet        print only errors\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version and the licence\n"
    "  --                 take every later argument as an archive\n"
    "\n"
    "Exit status: 0 all converted, 1 something failed, 2 usage error, 130 stopped by Ctrl+C.\n";

const char kVersion[] = "kva2wav (MiruWav) " MIRUWAV_VERSION "\nLicense: MIT\n";

struct Options {
  std::string outputRoot = ".";
  bool list = false;
  unsigned jobs = 0;
  bool quiet = false;
  std::vector<std::string> archives;
};

enum class Parse { kRun, kHelp, kVersion, kError };

bool ParseJobs(const std::string& text, unsigned* jobs) {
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
  return Parse::kRun;
}

// kva2wav's words for a failure at entry `entry` of the archive printed as `archive`: one that ended
// its extraction, or a file that could not be created.
std::string FailureLine(const std::string& archive, uint32_t entry, const convert::EntryResult& failure) {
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

// How much of a damaged archive gives nothing, and why, as one line.
std::string DescribeDamage(const convert::ArchiveTable& table) {
  std::string why;
  if (table.IndexCut()) {
    why = table.entries.empty() ? "the index is cut before the first entry"
                                : "the index is cut after " + Entries(static_cast<uint32_t>(table.entries.size()));
  }
  if (table.dataOutside > 0) {
    if (!why.empty()) why += "; ";
    why += "the data of " + Entries(table.dataOutside) + " lies past the end of the file";
  }
  return std::to_string(table.DamagedEntries()) + " of " + Entries(table.header.entryCount) +
         " could not be read (" + why + ")";
}

// `shown` is the archive's path as printed.
void ListArchive(const platform::InputFile& file, const convert::ArchiveTable& table,
                 const std::string& shown, const std::string& outDir, std::FILE* out) {
  std::fprintf(out, "%s: %s\n", shown.c_str(), Entries(table.header.entryCount).c_str());
  std::fprintf(out, "index\tname\toffset\tsize\tkind\tchannels\trate\tbits\tduration\tfile\n");
  const convert::EntryFileNames names(table);
  for (uint32_t n = 0; n < table.entries.size(); ++n) {
    const convert::IndexEntry& entry = table.entries[n];
    convert::EntryInfo info = convert::DescribeEntry(file, names, n);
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
    std::fprintf(out, "%u\t%s\t%u\t%u\t%s\t%s\t%s\n", n,
                 convert::Printable(convert::DecodeCp932(table.Name(entry))).c_str(), entry.dataOffset,
                 entry.dataSize, convert::EntryKindName(info.kind), details.c_str(), convert::Printable(target).c_str());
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
    // Only an archive that writes claims its folder, a listed one as a run would: a file that is no
    // archive, or one of which nothing can be walked, leaves its name to the next.
    std::string outDir;
    if (!table.NothingWalkable()) outDir = platform::FolderInside(options.outputRoot, folders.Claim(archive));
    if (table.Damaged()) status = kExitFailed;
    std::string damage = table.Damaged() ? "kva2wav: " + shown + ": " + DescribeDamage(table) + "\n" : "";
    if (options.list) {
      ListArchive(*file, table, shown, outDir, out);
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
    convert::ExtractProgress progress;
    auto started = std::chrono::steady_clock::now();
    convert::ExtractSummary summary;
    {
      std::unique_ptr<ProgressLine> line;
      if (errTerminal && !options.quiet) {
        line = std::make_unique<ProgressLine>(err, *errTerminal, archive, &archive - options.archives.data() + 1,
                                              options.archives.size(),
                                              static_cast<uint32_t>(table.entries.size()), progress);
      }
      summary = convert::ExtractEntries(*file, table, outDir, jobs, stop, &progress);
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
      std::fprintf(faulted ? err : out, "%s: %s, %u of %s, %s written to %s%s (%.1f MiB in %.2f s)\n", shown.c_str(),
                   how.c_str(), progress.entriesDone.load(), Entries(table.header.entryCount).c_str(),
                   Files(summary.filesWritten).c_str(), convert::Printable(outDir).c_str(), shortened.c_str(),
                   Mebibytes(summary.bytesWritten), seconds);
    }
    if (summary.stopped) return kExitStopped;
    std::fputs(damage.c_str(), err);
  }
  return stop.load() ? kExitStopped : status;
}

}  // namespace cli
