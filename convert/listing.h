// The lists for programs that kva2wav --list --format=tsv|csv|json prints and the page exports:
// their rows, columns, quoting and JSON shape, written here once so that both give the same
// bytes. The columns and the JSON's keys are an interface (the manual page's "LISTS FOR
// PROGRAMS"): they stay as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/archive.h"
#include "convert/entry_info.h"
#include "convert/file_names.h"
#include "platform/files.h"

namespace convert {

enum class ListFormat { kTsv, kCsv, kJson };

// One row of a list: an entry, its fields as the formats give them.
struct ListRow {
  uint32_t index = 0;
  std::string name;  // as decoded, control characters and all
  uint32_t size = 0;
  EntryInfo info;
  // In a list with changes: "new", "changed", "same" or "removed"; empty for none.
  std::string change;
};

// The words of the change column by the number a caller gives a row's change as: 0 for none,
// then new, changed, same and removed.
inline constexpr const char* kListChanges[] = {"", "new", "changed", "same", "removed"};

// Entry `n` of `names.table()` as a row, described (with its digest, when `digest`) from `file`.
ListRow ListRowOf(const platform::InputFile& file, const EntryFileNames& names, uint32_t n, bool digest);

// How much of a damaged archive gives nothing, and why, as one line: kva2wav's words on standard
// error, and the JSON's damage text.
std::string DescribeDamage(const ArchiveTable& table);

// A field of each format, quoted or escaped as the manual page says.
std::string TsvField(const std::string& text);
std::string CsvField(const std::string& text);
std::string JsonString(const std::string& text);

// Writes one list, piece by piece in the order of its bytes: Begin, then for each archive
// ArchiveBegin, its rows, (with changes) RemovedBegin and the removed rows, ArchiveEnd; then End.
// Each call gives the bytes it adds.
class ListWriter {
 public:
  ListWriter(ListFormat format, bool changes) : format_(format), changes_(changes) {}

  // The header row of CSV and TSV, the opening bracket of JSON.
  std::string Begin() const;
  // `folder`: the archive's output folder; none for an archive of which nothing can be read.
  std::string ArchiveBegin(const std::string& archive, const std::optional<std::string>& folder, uint32_t count);
  std::string Row(const ListRow& row);
  // With changes, the removed files' rows follow: `since` is the earlier archive's path (none when
  // there is no earlier version, and nothing was removed).
  std::string RemovedBegin(const std::optional<std::string>& since);
  std::string ArchiveEnd(const ArchiveTable& table);
  std::string End() const;

 private:
  std::string Line(const std::vector<std::string>& fields) const;

  ListFormat format_;
  bool changes_;
  size_t archives_ = 0;  // begun so far
  size_t listed_ = 0;    // rows in the JSON array open now
  std::string folder_;   // of the archive begun, for CSV and TSV rows
};

}  // namespace convert
