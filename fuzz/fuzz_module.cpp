// The module's C API (module/module.h), built natively: mw_constants, mw_open on an archive file written from the
// input, mw_plan over selections drawn from the input, mw_peaks of entries drawn from it, and mw_folder_order, mw_name_keys and
// mw_batch_folders over name lists made of its bytes (claimed at once, and one by one), mw_compare of the archive with itself and
// with none. Every answer must be well-formed JSON that
// agrees with the core read directly: as many rows as entries walked, kinds and a rejection among
// the constants' names, the rows written as PlanWrites of every entry writes them, a plan as PlanWrites gives
// it with a RIFF header and the name key of each write, batch folders that never share a key, and every handle and
// answer released (LeakSanitizer sees any that is not).
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "convert/archive.h"
#include "convert/archive_names.h"
#include "convert/entry_info.h"
#include "convert/extract.h"
#include "convert/file_names.h"
#include "convert/peaks.h"
#include "fuzz/fuzz_support.h"
#include "module/module.h"
#include "platform/name_key.h"
#include "platform/names.h"
#include "tests/support/memory_file.h"

using fuzzkit::Check;
namespace fs = std::filesystem;

namespace {

// A JSON value, as far as the checks need it.
struct Json {
  // kNull is the default, so the reader needs no assignment for a null. A boolean keeps its type
  // but not which of the two it was.
  enum Type { kNull, kBool, kNumber, kString, kArray, kObject } type = kNull;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  // A missing member is a failed check, not an empty value that later comparisons could pass. The
  // return relies on Check not coming back from a failure, as `found` would then be the end of the
  // map.
  const Json& operator[](const std::string& key) const {
    auto found = members.find(key);
    Check(type == kObject && found != members.end(), "the answer has no member " + key);
    return found->second;
  }
};

// A strict reader of the JSON the module writes; any other text is a failed check.
class JsonReader {
 public:
  // The text must end in a zero byte and outlive the reader, which keeps a pointer and no copy.
  explicit JsonReader(const char* text) : at_(text) {}

  Json Document() {
    Json value = Value();
    Check(*at_ == '\0', "text after the JSON value");
    return value;
  }

 private:
  // Reads one value by its first character, calling itself for members and items, and leaves at_
  // just after it. An answer cut short fails in one of the checks, since the ending zero byte
  // matches none of the expected characters.
  Json Value() {
    Json value;
    if (*at_ == '{') {
      value.type = Json::kObject;
      ++at_;
      while (*at_ != '}') {
        // A comma is asked for before each member but the first, so one before the closing brace
        // fails, as the brace then has to be a value.
        if (!value.members.empty()) Expect(',');
        Json key = Value();
        Check(key.type == Json::kString, "an object key is not a string");
        Expect(':');
        value.members[key.text] = Value();
      }
      ++at_;
    } else if (*at_ == '[') {
      value.type = Json::kArray;
      ++at_;
      while (*at_ != ']') {
        if (!value.items.empty()) Expect(',');
        value.items.push_back(Value());
      }
      ++at_;
    } else if (*at_ == '"') {
      value.type = Json::kString;
      // Both escape paths leave at_ on the last character used, and the loop's step moves past it.
      for (++at_; *at_ != '"'; ++at_) {
        Check(*at_ != '\0' && static_cast<uint8_t>(*at_) >= 0x20, "a raw control character or an unended string");
        if (*at_ == '\\') {
          ++at_;
          Check(*at_ == '"' || *at_ == '\\' || *at_ == 'u', "an escape the module does not write");
          if (*at_ == 'u') {
            char hex[5] = {};
            for (char& digit : hex) {
              if (&digit == hex + 4) break;
              digit = *++at_;
              Check(std::isxdigit(static_cast<uint8_t>(digit)) != 0, "a bad \\u escape");
            }
            long code = std::strtol(hex, nullptr, 16);
            // Quotes and backslashes have their own escapes and other text comes as raw bytes, so
            // 1F is the highest code allowed here.
            Check(code < 0x20, "a \\u escape of a character the module writes as it is");
            value.text += static_cast<char>(code);
            continue;
          }
        }
        value.text += *at_;
      }
      ++at_;
    } else if (Word("null")) {
    } else if (Word("true") || Word("false")) {
      value.type = Json::kBool;
    } else {
      char* end = nullptr;
      value.type = Json::kNumber;
      value.number = std::strtod(at_, &end);
      Check(end != at_, "not a JSON value");
      at_ = end;
    }
    return value;
  }

  // Moves on only when the whole word matches, so the caller can try one word after another.
  // strncmp stops at the zero byte and reads nothing past it.
  bool Word(const char* word) {
    size_t size = std::strlen(word);
    if (std::strncmp(at_, word, size) != 0) return false;
    at_ += size;
    return true;
  }

  void Expect(char c) {
    Check(*at_ == c, std::string("expected '") + c + "'");
    ++at_;
  }

  const char* at_;
};

// An answer read and freed.
Json Take(char* answer, const std::string& what) {
  // The reader copies what it keeps, so the answer can be freed before the result is used. Bytes
  // that go with an answer must be copied before this call.
  Check(answer != nullptr, what + " answered nothing");
  Json json = JsonReader(answer).Document();
  mw_free(answer);
  return json;
}

// Random numbers from the input, so that each input replays the same calls.
struct Draw {
  uint64_t state;
  // The size and each byte are mixed in, so two inputs of one size that differ in a single byte
  // start from different states.
  explicit Draw(const uint8_t* data, size_t size) : state(0x9E3779B97F4A7C15ull ^ size) {
    for (size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 0x100000001B3ull;
  }
  uint32_t Next(uint32_t below) {
    // The low bits of such a generator repeat after few steps, so the result comes from the upper
    // ones. A bound of 0 gives 0 instead of a division by zero.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return below ? static_cast<uint32_t>((state >> 33) % below) : 0;
  }
};

// A list of names cut from the input's bytes (no '/', which joins them), some ending in .kva.
std::vector<std::string> NamesFrom(const uint8_t* data, size_t size, Draw& draw) {
  std::vector<std::string> names;
  // 0 to 11 names of 0 to 9 drawn bytes, before any ending; empty names, repeated names and zero
  // bytes can all occur.
  uint32_t count = draw.Next(12);
  for (uint32_t n = 0; n < count; ++n) {
    std::string name;
    uint32_t length = draw.Next(10);
    for (uint32_t i = 0; i < length && size > 0; ++i) {
      char c = static_cast<char>(data[draw.Next(static_cast<uint32_t>(size))]);
      name += c == '/' ? '_' : c;
    }
    if (draw.Next(2)) name += draw.Next(2) ? ".kva" : ".KvA";
    names.push_back(name);
  }
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  // "a", "" and "b" give "a//b": an empty name inside the list survives the joining.
  for (size_t n = 0; n < names.size(); ++n) joined += (n ? "/" : "") + names[n];
  return joined;
}

void CheckPlan(int handle, const testkit::MemoryFile& memory, const convert::ArchiveTable& table,
               const std::vector<uint32_t>* selection) {
  char* answer = mw_plan(handle, selection ? selection->data() : nullptr,
                         selection ? static_cast<uint32_t>(selection->size()) : 0, selection ? 0 : 1);
  Check(answer != nullptr, "a plan within the entries answered nothing");
  const uint8_t* bytes = mw_answer_bytes(answer);
  uint32_t byteCount = mw_answer_size(answer);
  std::vector<uint8_t> headers(bytes, bytes + byteCount);
  Json plan = Take(answer, "mw_plan");
  convert::WritePlan direct = convert::PlanWrites(memory, table, selection);
  const size_t count = direct.writes.size();
  Check(plan["count"].number == static_cast<double>(count), "the plan's count against PlanWrites");
  Check(plan["headerSize"].number == convert::kWaveFileHeaderSize, "the plan's header size");
  Check(headers.size() == count * convert::kWaveFileHeaderSize, "the plan's header bytes");
  Check(plan["entry"].items.size() == count && plan["file"].items.size() == count &&
                plan["key"].items.size() == count && plan["samplesOffset"].items.size() == count &&
            plan["samplesSize"].items.size() == count,
        "the plan's columns against its count");
  std::set<std::string> keys;
  for (size_t n = 0; n < count; ++n) {
    Check(plan["entry"].items[n].number == direct.writes[n].entry, "a planned entry");
    Check(plan["key"].items[n].text == platform::FileNameKey(direct.writes[n].file), "a planned file's key");
    Check(std::memcmp(headers.data() + n * convert::kWaveFileHeaderSize, direct.writes[n].wave.header.data(),
                      convert::kWaveFileHeaderSize) == 0 &&
              std::memcmp(headers.data() + n * convert::kWaveFileHeaderSize, "RIFF", 4) == 0,
          "a planned header");
    Check(keys.insert(platform::FileNameKey(direct.writes[n].file)).second, "one file planned twice");
    Check(plan["samplesOffset"].items[n].number + plan["samplesSize"].items[n].number <= static_cast<double>(memory.Size()),
          "planned samples past the end of the file");
  }
  Check((plan["failed"].type == Json::kNull) == !direct.failed, "the plan's failure");
}

// The waveform of one entry in `columns` columns: the module's reading of the archive file against
// the peaks of the same samples taken straight from the input.
void CheckPeaks(int handle, const testkit::MemoryFile& memory, const convert::ArchiveTable& table, uint32_t index,
                uint32_t columns) {
  char* answer = mw_peaks(handle, index, columns);
  Check(answer != nullptr, "peaks within the entries answered nothing");
  const uint8_t* bytes = mw_answer_bytes(answer);
  std::vector<uint8_t> got(bytes, bytes + mw_answer_size(answer));
  Json peaks = Take(answer, "mw_peaks");
  const convert::IndexEntry& entry = table.entries[index];
  const convert::EntryFileNames names(table);
  const convert::EntryInfo info = convert::DescribeEntry(memory, names, index);
  const bool readable = info.kind == convert::EntryKind::kSound && convert::HasReadablePcm(info.format);
  Check((peaks["readable"].type == Json::kBool) && (peaks["columns"].number != 0) == readable, "the peaks' readable");
  if (!readable) {
    Check(got.empty(), "peaks of an entry that cannot be read");
    return;
  }
  convert::PeakBuilder direct(info.format, info.sampleBytes, columns);
  const uint64_t start = uint64_t{entry.dataOffset} + convert::kWaveEntryHeaderSize;
  // An entry may claim more samples than the file holds: its read fails, and no more is asked.
  const bool inside = start <= memory.Size() && info.sampleBytes <= memory.Size() - start;
  Check(inside == (peaks["failed"].type == Json::kNull), "the peaks' failure against the file's size");
  if (!inside) return;
  std::vector<uint8_t> samples(static_cast<size_t>(info.sampleBytes));
  std::string reason;
  Check(memory.ReadAt(start, samples.data(), samples.size(), &reason), "a read of samples inside the file");
  direct.Add(samples.data(), samples.size());
  const std::vector<float>& want = direct.Peaks();
  Check(got.size() == want.size() * sizeof(float) && std::memcmp(got.data(), want.data(), got.size()) == 0,
        "the peaks against the samples' own");
  for (float value : want) Check(value >= -1.0f && value <= 1.0f, "a peak outside -1..1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = fuzzkit::ScratchRoot();
  fs::path archive = root / "a.kva";
  {
    std::FILE* out = std::fopen(archive.c_str(), "wb");
    Check(out && std::fwrite(data, 1, size, out) == size && std::fclose(out) == 0, "cannot write the archive");
  }
  testkit::MemoryFile memory(data, size);
  convert::ArchiveTable table = convert::ReadArchiveTable(memory);
  Draw draw(data, size);

  Json constants = Take(mw_constants(), "mw_constants");
  const std::vector<Json>& kinds = constants["kinds"].items;
  Check(kinds.size() == 5, "the kinds");
  for (size_t n = 0; n < kinds.size(); ++n) {
    Check(kinds[n].text == convert::EntryKindName(static_cast<convert::EntryKind>(n)), "a kind's name against the enum's");
  }
  Json opened = Take(mw_open(archive.c_str()), "mw_open");
  const int handle = static_cast<int>(opened["handle"].number);
  const bool accepted = table.rejection == convert::Rejection::kNone;
  Check((handle != 0) == accepted, "the module and the core disagree on the archive");
  const std::vector<Json>& rejections = constants["rejections"].items;
  Check(opened["rejection"].type == Json::kNull ||
            std::any_of(rejections.begin(), rejections.end(),
                        [&](const Json& known) { return known.text == opened["rejection"].text; }),
        "a rejection that the constants do not list");
  const Json& entries = opened["entries"];
  const size_t rows = accepted ? table.entries.size() : 0;
  for (const char* column : {"kind", "channels", "rate", "bits", "duration", "size", "name", "playable", "written"}) {
    Check(entries[column].items.size() == rows, std::string("the column ") + column + " against the entries walked");
  }
  if (accepted) {
    Check(opened["walked"].number == static_cast<double>(table.entries.size()), "walked");
    for (size_t n = 0; n < rows; ++n) {
      Check(entries["kind"].items[n].number < kinds.size(), "a kind outside the kinds");
      const Json& duration = entries["duration"].items[n];
      Check(duration.type == Json::kNull || duration.text.find('.') == duration.text.size() - 4,
            "a duration not to three decimals: " + duration.text);
    }
    CheckPlan(handle, memory, table, nullptr);
    std::vector<double> written(rows);
    for (const convert::PlannedWrite& write : convert::PlanWrites(memory, table, nullptr).writes) written[write.entry] = 1;
    for (size_t n = 0; n < rows; ++n) {
      Check(entries["written"].items[n].number == written[n], "a row written against PlanWrites of every entry");
    }
    for (int round = 0; round < 3; ++round) {
      std::vector<uint32_t> selection;
      uint32_t count = draw.Next(static_cast<uint32_t>(rows) + 2);
      for (uint32_t n = 0; n < count && rows > 0; ++n) selection.push_back(draw.Next(static_cast<uint32_t>(rows)));
      CheckPlan(handle, memory, table, &selection);
    }
    for (int round = 0; round < 2 && rows > 0; ++round) {
      CheckPeaks(handle, memory, table, draw.Next(static_cast<uint32_t>(rows)), 1 + draw.Next(2048));
    }
    const uint32_t past = static_cast<uint32_t>(rows);
    Check(mw_plan(handle, &past, 1, 0) == nullptr, "a plan of an entry past the table answered");
    Check(mw_peaks(handle, past, 100) == nullptr, "peaks of an entry past the table answered");
    if (rows > 0) Check(mw_peaks(handle, 0, 0) == nullptr, "peaks in no columns answered");
    // Compared with itself, every file is the same (or the archive cannot be an earlier version:
    // damaged, or a read failed); compared with none, every file is new.
    const std::string self = archive.string();
    Json same = Take(mw_compare(handle, self.c_str()), "mw_compare");
    if (same["problem"].type == Json::kNull) {
      Check(same["change"].items.size() == rows && same["removed"].items.empty(), "a comparison with itself");
      for (const Json& change : same["change"].items) Check(change.number == 0 || change.number == 3, "a file of itself not the same");
    }
    Json alone = Take(mw_compare(handle, nullptr), "mw_compare");
    if (alone["problem"].type == Json::kNull) {
      for (const Json& change : alone["change"].items) Check(change.number == 0 || change.number == 1, "a file without an earlier version not new");
    }
    mw_close(handle);
  }
  Check(mw_plan(handle, nullptr, 0, 1) == nullptr, "a closed or refused archive still plans");

  std::vector<std::string> names = NamesFrom(data, size, draw);
  const std::string joined = Joined(names);
  const auto length = static_cast<uint32_t>(joined.size());
  Json order = Take(mw_folder_order(joined.data(), length), "mw_folder_order");
  std::vector<size_t> want = names.empty() ? std::vector<size_t>() : convert::ArchiveNameOrder(names);
  // Joined, an empty list and a list of one empty name are the same text.
  if (names.size() == 1 && names[0].empty()) want.clear();
  Check(order.items.size() == want.size(), "the folder's archives against ArchiveNameOrder");
  for (size_t n = 0; n < want.size(); ++n) Check(order.items[n].number == want[n], "the folder's order");

  Json keys = Take(mw_name_keys(joined.data(), length), "mw_name_keys");
  Json folders = Take(mw_batch_folders(joined.data(), length, 1), "mw_batch_folders");
  const size_t listed = joined.empty() ? 0 : names.size();
  Check(keys.items.size() == listed && folders.items.size() == listed, "a name list's answers against its length");
  // Claimed one name a call, as archives claim when they open, the folders are those of one call
  // (an empty name alone is no name at all).
  const bool anyEmpty = std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.empty(); });
  for (size_t n = 0; n < listed && !anyEmpty; ++n) {
    Json one = Take(mw_batch_folders(names[n].data(), static_cast<uint32_t>(names[n].size()), n == 0 ? 1 : 0),
                    "mw_batch_folders");
    Check(one.items.size() == 1 && one.items[0].text == folders.items[n].text, "a claim of its own against the batch's");
  }
  std::set<std::string> taken;
  std::set<std::string> claimed;
  for (size_t n = 0; n < listed; ++n) {
    Check(keys.items[n].text == platform::FileNameKey(names[n]), "a name's key against FileNameKey");
    Check(taken.insert(platform::FileNameKey(folders.items[n].text)).second, "two archives of a batch share a folder");
    Check(claimed.insert(platform::ClaimKey(folders.items[n].text)).second, "two folders of a batch share a claim key");
  }
  fuzzkit::EmptyFolder(root);
  return 0;
}
