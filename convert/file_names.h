// The file names an archive's entries are written under: each entry's WaveFileName, cut on a
// character boundary where it is longer than a file system holds in one name, and numbered
// " (2)", " (3)", ... where a cut name would take the name of another file of the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convert/archive.h"

namespace convert {

// What a file system holds in one file name, and in what it counts it.
struct NameLimit {
  enum class Unit { kBytes, kUtf16Units };
  Unit unit;
  size_t most;
};

// Linux (ext4, btrfs, tmpfs, ...): 255 bytes. Windows (NTFS, exFAT, FAT's long names): 255 UTF-16 units.
inline constexpr NameLimit kLinuxNameLimit{NameLimit::Unit::kBytes, 255};
inline constexpr NameLimit kWindowsNameLimit{NameLimit::Unit::kUtf16Units, 255};
// The build's own. What the page saves may land on any system, through a zip or a folder: it
// takes 255 bytes of UTF-8, which Windows holds as well.
#ifdef _WIN32
inline constexpr NameLimit kSystemNameLimit = kWindowsNameLimit;
#else
inline constexpr NameLimit kSystemNameLimit = kLinuxNameLimit;
#endif

// The length of the UTF-8 text `name` in the unit of `limit`. A byte that starts no well-formed
// character counts as a character of one byte and one unit.
size_t NameLength(std::string_view name, NameLimit limit);

// The longest start of `stem` that leaves room for `tail` within `limit`, then `tail`: whole
// characters only, so neither a UTF-8 sequence nor a UTF-16 surrogate pair is ever split.
std::string FitName(std::string_view stem, std::string_view tail, NameLimit limit);

// The file names of the entries of `table`. An entry keeps its WaveFileName when that fits the
// limit. A longer one is cut, its ".wav" kept; when the cut name is taken, by a name that fits or
// by an earlier cut one, the first free "<cut> (2).wav", "<cut> (3).wav", ... within the limit.
// Entries whose names are the same file (platform::FileNameKey) get the same name, so the last
// sound entry among them is the one written, as for names that fit. Names are settled from the
// index alone, and are the same whichever entries a run takes.
class EntryFileNames {
 public:
  explicit EntryFileNames(const ArchiveTable& table, NameLimit limit = kSystemNameLimit);

  const ArchiveTable& table() const { return table_; }
  // The name of the file entry `n` gives inside its folder; none in EntryWaveFileName's cases.
  std::optional<std::string> Of(uint32_t n) const;
  // Whether that name was cut to fit.
  bool Shortened(uint32_t n) const { return shortened_.count(n) != 0; }

 private:
  const ArchiveTable& table_;
  std::vector<std::string> cutNames_;
  std::unordered_map<uint32_t, uint32_t> shortened_;  // into cutNames_, by entry
};

}  // namespace convert
