/*
 * Turns an archive's entries into the text of a TSV, CSV or JSON list. ListRowOf gathers one
 * entry's data into a ListRow, and ListWriter::Row renders it: through Fields and Line for TSV and
 * CSV, directly for JSON. The writer prints nothing itself; the caller joins the returned pieces
 * in the order of the calls. Between calls it keeps the folder that TSV and CSV rows repeat, and
 * the counts that decide JSON's commas and line breaks, so ArchiveBegin must come before the rows
 * of its archive.
 */
#include "convert/listing.h"

#include <iterator>

#include "convert/digest.h"
#include "convert/entry_name.h"

namespace convert {
namespace {

// Only 1 takes the singular: 0 gives "0 entries".
std::string Entries(uint64_t count) { return std::to_string(count) + (count == 1 ? " entry" : " entries"); }

// The columns, in order; "change" only in a list with changes.
const char* const kColumns[] = {"index", "name", "file", "kind", "channels", "rate", "bits",
                                "duration", "size", "digest", "folder", "change"};

// A row's fields in kColumns' order (empty: none).
std::vector<std::string> Fields(const ListRow& row, const std::string& folder, bool changes) {
  const EntryInfo& info = row.info;
  // An entry of another kind leaves the file name and the format columns empty, so that it does
  // not show a channel count or rate of 0 as if measured.
  const bool sound = info.kind == EntryKind::kSound;
  std::vector<std::string> fields = {
      std::to_string(row.index),
      row.name,
      sound && info.fileName ? *info.fileName : "",
      EntryKindName(info.kind),
      sound ? std::to_string(info.format.channels) : "",
      sound ? std::to_string(info.format.samplesPerSecond) : "",
      sound ? std::to_string(info.format.bitsPerSample) : "",
      info.DurationText().value_or(""),
      std::to_string(row.size),
      info.digest ? DigestText(*info.digest) : "",
      folder,
  };
  // The change has to stay last: Begin leaves it out of the header by dropping the final name of
  // kColumns.
  if (changes) fields.push_back(row.change);
  return fields;
}

}  // namespace

// `n` must be below table.entries.size(), as it is not checked here. The row's change stays empty
// for the caller to fill in.
ListRow ListRowOf(const platform::InputFile& file, const EntryFileNames& names, uint32_t n, bool digest) {
  const ArchiveTable& table = names.table();
  const IndexEntry& entry = table.entries[n];
  ListRow row;
  row.index = n;
  row.name = DecodeCp932(table.Name(entry));
  row.size = entry.dataSize;
  row.info = DescribeEntry(file, names, n, digest);
  return row;
}

// Meant for a damaged table: with neither cause present the parentheses would be empty. Both
// causes can hold at once and are then joined, as in "the index is cut after 8 entries; the data
// of 1 entry lies past the end of the file".
std::string DescribeDamage(const ArchiveTable& table) {
  std::string why;
  if (table.IndexCut()) {
    why = table.entries.empty() ? "the index is cut before the first entry"
                                : "the index is cut after " + Entries(static_cast<uint32_t>(table.entries.size()));
  }
  if (table.dataOutside > 0) {
    if (!why.empty()) why += "; ";
    why += "the data of " + Entries(table.dataOutside) + " lies past the end of the file";
  }
  // The total is the header's count, not entries.size(), which in a cut index covers only the
  // entries that were read.
  return std::to_string(table.DamagedEntries()) + " of " + Entries(table.header.entryCount) +
         " could not be read (" + why + ")";
}

// Backslash, tab, line feed and carriage return as \\, \t, \n and \r, any other control character
// as \xNN, so that a row is one line and its fields split at tabs.
std::string TsvField(const std::string& text) {
  std::string field;
  for (char c : text) {
    switch (c) {
      // Escaping the backslash itself keeps the field reversible: a name holding a backslash and a
      // t gives \\t, a real tab gives \t.
      case '\\': field += "\\\\"; break;
      case '\t': field += "\\t"; break;
      case '\n': field += "\\n"; break;
      case '\r': field += "\\r"; break;
      default: field += Printable(std::string(1, c));
    }
  }
  return field;
}

// As RFC 4180 has it: quoted, its quotes doubled, when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text) {
  // For example, a,b becomes "a,b" and a"b becomes "a""b", while a b is returned unquoted.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

// The result includes the surrounding quotes. Bytes from 0x80 up pass through unchanged, so `text`
// must be UTF-8 for the JSON to be valid.
std::string JsonString(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string json = "\"";
  for (char c : text) {
    // Where char is signed, a byte such as 0xE3 would be negative, pass the test for control
    // characters and index kHex out of range.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      case '\t': json += "\\t"; break;
      default:
        if (byte < 0x20) {
          json += "\\u00";
          json += kHex[byte >> 4];
          json += kHex[byte & 15];
        } else {
          json += c;
        }
    }
  }
  return json + "\"";
}

std::string ListWriter::Line(const std::vector<std::string>& fields) const {
  const bool csv = format_ == ListFormat::kCsv;
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    // An empty field still gets its separator, which keeps later fields under their own headers.
    if (i) line += csv ? "," : "\t";
    line += csv ? CsvField(fields[i]) : TsvField(fields[i]);
  }
  return line + (csv ? "\r\n" : "\n");
}

std::string ListWriter::Begin() const {
  if (format_ == ListFormat::kJson) return "[";
  // Without changes the header has 11 of the 12 names, as many as Fields then returns.
  size_t count = changes_ ? std::size(kColumns) : std::size(kColumns) - 1;
  return Line(std::vector<std::string>(kColumns, kColumns + count));
}

std::string ListWriter::ArchiveBegin(const std::string& archive, const std::optional<std::string>& folder,
                                     uint32_t count) {
  // TSV and CSV have no line for the archive, so its folder is kept here for Row to put in each of
  // its rows. A missing folder is an empty field there and null in JSON.
  folder_ = folder.value_or("");
  listed_ = 0;
  if (format_ != ListFormat::kJson) {
    ++archives_;
    return "";
  }
  // The comma is written before each archive but the first, since the writer cannot know whether
  // another will follow.
  std::string json = archives_++ ? ",\n{" : "\n{";
  json += "\"archive\": " + JsonString(archive);
  json += ",\n \"folder\": " + (folder ? JsonString(*folder) : "null");
  json += ",\n \"count\": " + std::to_string(count);
  json += ",\n \"entries\": [";
  return json;
}

std::string ListWriter::Row(const ListRow& row) {
  if (format_ != ListFormat::kJson) return Line(Fields(row, folder_, changes_));
  const EntryInfo& info = row.info;
  const bool sound = info.kind == EntryKind::kSound;
  // Numbers go in unquoted; a value that does not apply is null, where TSV and CSV leave the field
  // empty.
  auto number = [](bool known, uint64_t value) { return known ? std::to_string(value) : std::string("null"); };
  std::string json = listed_++ ? ",\n  {" : "\n  {";
  json += "\"index\": " + std::to_string(row.index);
  json += ", \"name\": " + JsonString(row.name);
  json += ", \"file\": " + (sound && info.fileName ? JsonString(*info.fileName) : "null");
  json += ", \"kind\": " + JsonString(EntryKindName(info.kind));
  json += ", \"channels\": " + number(sound, info.format.channels);
  json += ", \"rate\": " + number(sound, info.format.samplesPerSecond);
  json += ", \"bits\": " + number(sound, info.format.bitsPerSample);
  // The duration's text is also unquoted, so it has to read as a JSON number.
  json += ", \"duration\": " + info.DurationText().value_or("null");
  json += ", \"size\": " + std::to_string(row.size);
  json += ", \"digest\": " + (info.digest ? JsonString(DigestText(*info.digest)) : "null");
  if (changes_) json += ", \"change\": " + (row.change.empty() ? "null" : JsonString(row.change));
  return json + "}";
}

// Closes the "entries" array and opens "removed" in the same object. TSV and CSV need no divider,
// as their change column tells the removed rows apart.
std::string ListWriter::RemovedBegin(const std::optional<std::string>& since) {
  if (format_ != ListFormat::kJson || !changes_) return "";
  std::string json = listed_ ? "\n ]" : "]";
  // Starts the count again for the new array, so that its first row gets no comma and ArchiveEnd
  // can tell whether it is empty.
  listed_ = 0;
  json += ",\n \"since\": " + (since ? JsonString(*since) : "null");
  return json + ",\n \"removed\": [";
}

std::string ListWriter::ArchiveEnd(const ArchiveTable& table) {
  if (format_ != ListFormat::kJson) return "";
  // Closes whichever array is open, "removed" after RemovedBegin and "entries" otherwise. With no
  // rows the bracket directly follows the opening one, giving [].
  std::string json = listed_ ? "\n ]" : "]";
  listed_ = 0;
  json += ",\n \"damage\": ";
  if (!table.Damaged()) return json + "null}";
  return json + "{\"entries\": " + std::to_string(table.DamagedEntries()) +
         ", \"indexCut\": " + (table.IndexCut() ? "true" : "false") +
         ", \"dataOutside\": " + std::to_string(table.dataOutside) + ", \"text\": " + JsonString(DescribeDamage(table)) +
         "}}";
}

std::string ListWriter::End() const {
  if (format_ != ListFormat::kJson) return "";
  // With no archives the whole list is "[]" and a line feed.
  return archives_ ? "\n]\n" : "]\n";
}

}  // namespace convert
