// An archive compared with its earlier version, as kva2wav --since and the page's comparison both
// do it: which of the earlier archives is its earlier version (by name), the files each writes
// with the digests of their bytes, and what each file is: new, changed (its digest differs), the
// same, or removed (written by the earlier version only). A file is matched by the name it is
// written under inside its folder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "convert/archive.h"
#include "platform/files.h"

namespace convert {

enum class Change { kNone, kNew, kChanged, kSame, kRemoved };

// "", "new", "changed", "same", "removed": the words of kva2wav's lists.
const char* ChangeName(Change change);

// The files an archive writes, by name inside its folder: the entry written for each, its digest.
struct WrittenFile {
  uint32_t entry = 0;
  uint64_t digest = 0;
};
using WrittenFiles = std::map<std::string, WrittenFile>;

// The position among `earlier` (file names) of the earlier version of the archive named `name`:
// when the earlier versions are a folder's files, the one of the same name; when they are one
// archive, it, if its name is the same or `onlyArchive` (one archive is compared). None: the
// archive is not in the earlier version, and every file of it is new.
std::optional<size_t> EarlierVersionOf(const std::string& name, const std::vector<std::string>& earlier, bool folder,
                                       bool onlyArchive);

// The files `table` writes, each digested as it would be written, by `workers` threads (1: on the
// calling thread alone); false with `error` set when a read fails (the first failed one in archive
// order among those tried).
bool DigestWrites(const platform::InputFile& file, const ArchiveTable& table, unsigned workers, WrittenFiles* files,
                  std::string* error);

// Why an earlier version cannot be compared with: every part of it must be read, since a
// comparison with part of it would call entries new or removed that are not.
enum class EarlierProblem { kNone, kMemory, kRejected, kDamaged, kUnreadable };

struct EarlierVersion {
  ArchiveTable table;
  WrittenFiles files;
};

// Reads the earlier version in `file` whole: its table, and the files it writes with their
// digests. `error` holds the failed read's words for kUnreadable; the table says the rest.
EarlierProblem ReadEarlierVersion(const platform::InputFile& file, unsigned workers, EarlierVersion* earlier,
                                  std::string* error);

// The change of the file `file`, of digest `digest`, against `earlier` (null: not in the earlier
// version, so new).
Change ChangeOf(const WrittenFiles* earlier, const std::string& file, uint64_t digest);

// The entries of `earlier`'s table whose files the new version does not write (`written`: the
// names of its files), in index order: the removed ones.
std::vector<uint32_t> RemovedEntries(const WrittenFiles& earlier, const std::set<std::string>& written);

// What a conversion that writes only the new and changed files takes: every entry whose file
// (by platform::FileNameKey) is new or changed, so that the entry written and the name it is
// written under are a whole run's; and how many files are of each change.
struct SinceSelection {
  std::vector<uint32_t> entries;
  uint32_t counts[5] = {};  // by Change
};
SinceSelection SelectNewAndChanged(const ArchiveTable& table, const WrittenFiles& files, const WrittenFiles& earlier);

}  // namespace convert
