// The C API of the conversion module (module/module.h): open an archive and describe its entries,
// plan the files a save writes, the peaks of a sound's waveform, choose a folder's archives, the folders of a batch and the keys
// of names, close; and, at its end, compare an open archive with its earlier version. Every
// answer is named JSON with the values the page shows; the numbers and
// names the core defines (kinds, header size, durations, name keys) reach JavaScript only here.
// Natively (the fuzz target) the same file builds without Emscripten.
#include "module/module.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define MW_EXPORT EMSCRIPTEN_KEEPALIVE
#else
#define MW_EXPORT
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/archive.h"
#include "convert/archive_names.h"
#include "convert/batch_folders.h"
#include "convert/entry_info.h"
#include "convert/entry_name.h"
#include "convert/extract.h"
#include "convert/file_names.h"
#include "convert/listing.h"
#include "convert/peaks.h"
#include "convert/digest.h"
#include "convert/since.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "platform/read_ahead.h"
#include "module/header_reads.h"
#include "module/json_writer.h"

namespace {

// What the open archives may hold together: past it, an archive is refused rather than letting
// the module's memory grow with whatever the user opens. 300,000 entries take about 16 MiB.
constexpr uint64_t kEntryBudget = 1000000;
constexpr uint64_t kIndexBudget = 64ull << 20;  // bytes of index inside the files
// Entry headers kept for the plans, over all open archives (about 18 MiB).
constexpr size_t kHeaderBudget = 4 * web::HeaderStore::kLimit;

// Every read of the module goes through a ReadAheadFile made for the call, so that the window's
// memory is held only while the call lasts: the page reads the samples from its File itself. The
// entry headers read for the description are kept for the plans.
struct OpenArchive {
  std::string name;
  std::unique_ptr<platform::InputFile> file;
  convert::ArchiveTable table;
  std::unique_ptr<convert::EntryFileNames> names;  // of `table`
  std::unique_ptr<web::HeaderStore> headers;
};

// The archives open now, by handle; handles start at 1 and are never reused.
std::map<int, std::unique_ptr<OpenArchive>>& Archives() {
  static std::map<int, std::unique_ptr<OpenArchive>> archives;
  return archives;
}
int nextHandle = 1;

struct Usage {
  uint64_t entries = 0;
  uint64_t indexBytes = 0;
  size_t headers = 0;
};

Usage InUse() {
  Usage usage;
  for (const auto& [handle, archive] : Archives()) {
    usage.entries += archive->table.entries.size();
    usage.indexBytes += archive->table.indexBlock.size();
    usage.headers += archive->headers->Kept();
  }
  return usage;
}

// An answer: its JSON and, for a plan, bytes; found again by the address of its text.
struct Answer {
  std::string text;
  std::vector<uint8_t> bytes;
};

std::map<const char*, std::unique_ptr<Answer>>& Answers() {
  static std::map<const char*, std::unique_ptr<Answer>> answers;
  return answers;
}

char* Give(web::JsonWriter& json, std::vector<uint8_t> bytes = {}) {
  auto answer = std::make_unique<Answer>();
  answer->text = json.Take();
  answer->bytes = std::move(bytes);
  char* text = answer->text.data();
  Answers().emplace(text, std::move(answer));
  return text;
}

const Answer* Find(const char* text) {
  auto found = Answers().find(text);
  return found == Answers().end() ? nullptr : found->second.get();
}

// The names in `size` bytes at `names`, joined by '/'; none when `size` is 0.
std::vector<std::string> SplitNames(const char* names, uint32_t size) {
  std::vector<std::string> listed;
  if (size == 0) return listed;
  const char* end = names + size;
  for (const char* at = names;;) {
    const char* slash = static_cast<const char*>(std::memchr(at, '/', static_cast<size_t>(end - at)));
    listed.emplace_back(at, slash ? slash : end);
    if (!slash) break;
    at = slash + 1;
  }
  return listed;
}

#ifdef MIRUWAV_FAULTS
// Test builds only (MIRUWAV_WEB_FAULTS): an archive whose name starts so makes the module trap
// where a fault of its own would, so that a test reaches the Worker's recovery as a person does,
// by opening or saving it.
// The prefixes are strings, not literals compared in place, so that the release's check finds
// them in a module built with the hook.
void TrapIfNamed(const std::string& name, const char* prefix) {
  static const std::vector<std::string> kPrefixes = {"miruwav-trap-open", "miruwav-trap-plan"};
  for (const std::string& known : kPrefixes) {
    if (known == prefix && name.compare(0, known.size(), known) == 0) __builtin_trap();
  }
}
#else
void TrapIfNamed(const std::string&, const char*) {}
#endif

// The entries of a described archive as columns: row n is entry n.
struct Columns {
  web::JsonWriter kind, channels, rate, bits, duration, size, name, own, playable, written;

  Columns() {
    for (web::JsonWriter* column : All()) column->BeginArray();
  }
  std::vector<web::JsonWriter*> All() {
    return {&kind, &channels, &rate, &bits, &duration, &size, &name, &own, &playable, &written};
  }

  void Add(const convert::ArchiveTable& table, const convert::IndexEntry& entry, const convert::EntryInfo& info) {
    bool sound = info.kind == convert::EntryKind::kSound;
    kind.Integer(static_cast<uint64_t>(info.kind));
    if (sound) {
      channels.Integer(info.format.channels);
      rate.Integer(info.format.samplesPerSecond);
      bits.Integer(info.format.bitsPerSample);
    } else {
      channels.Null();
      rate.Null();
      bits.Null();
    }
    if (std::optional<std::string> text = info.DurationText()) {
      duration.String(*text);
    } else {
      duration.Null();
    }
    size.Integer(entry.dataSize);
    // A sound that gives a file shows the file's name; every other entry its own, printable.
    bool gives = sound && info.fileName;
    std::string entryName = convert::Printable(convert::DecodeCp932(table.Name(entry)));
    name.String(gives ? *info.fileName : entryName);
    // The entry's own name where the row shows another (its file's), so that a search finds the
    // name the game's scripts use; "" where the row shows its own.
    own.String(gives && *info.fileName != entryName ? entryName : std::string());
    playable.Integer(gives ? 1 : 0);
  }

  // Which rows a save of every entry writes, after every row is added: `writes` holds a flag a row.
  void AddWritten(const std::vector<uint8_t>& writes) {
    for (uint8_t flag : writes) written.Integer(flag);
  }

  // Room for `rows` rows of short names, so that the columns are seldom copied as they grow.
  void Reserve(size_t rows) {
    name.Reserve(rows * 20);
    own.Reserve(rows * 20);
    duration.Reserve(rows * 8);
    size.Reserve(rows * 8);
    for (web::JsonWriter* column : {&kind, &channels, &rate, &bits, &playable, &written}) column->Reserve(rows * 6);
  }

  size_t Size() {
    size_t total = 0;
    for (web::JsonWriter* column : All()) total += column->Text().size() + 16;
    return total;
  }

  void Write(web::JsonWriter& json) {
    const char* keys[] = {"kind", "channels", "rate", "bits", "duration", "size", "name", "own", "playable", "written"};
    std::vector<web::JsonWriter*> all = All();
    json.Reserve(json.Text().size() + Size() + 16);
    json.BeginObject();
    for (size_t n = 0; n < all.size(); ++n) {
      all[n]->EndArray();
      json.Key(keys[n]).Value(*all[n]);
      all[n]->Take();
    }
    json.EndObject();
  }
};

// The kinds in the order of the enum, whose values the kind column writes: a kind's value is its
// position in the names the page is given.
constexpr convert::EntryKind kKinds[] = {convert::EntryKind::kSound, convert::EntryKind::kOther,
                                         convert::EntryKind::kShort, convert::EntryKind::kUnreadable,
                                         convert::EntryKind::kDamaged};

// Every kind has a case here (-Wswitch, with warnings as errors), so a kind added to the enum and
// not to kKinds fails the build below.
constexpr size_t KindPosition(convert::EntryKind kind) {
  switch (kind) {
    case convert::EntryKind::kSound: return 0;
    case convert::EntryKind::kOther: return 1;
    case convert::EntryKind::kShort: return 2;
    case convert::EntryKind::kUnreadable: return 3;
    case convert::EntryKind::kDamaged: return 4;
  }
  return SIZE_MAX;
}

constexpr bool KindsInEnumOrder() {
  for (size_t n = 0; n < std::size(kKinds); ++n) {
    if (static_cast<size_t>(kKinds[n]) != n || KindPosition(kKinds[n]) != n) return false;
  }
  return true;
}
static_assert(std::size(kKinds) == KindPosition(convert::EntryKind::kDamaged) + 1,
              "kKinds names every kind of convert::EntryKind");
static_assert(KindsInEnumOrder(), "kKinds is in the order of convert::EntryKind, whose values the kind column writes");

// Why the module refuses a file, as the page is told it: "limit" is the module's own bound on the
// open archives (kEntryBudget, kIndexBudget), the others the file's or the core's.
enum class Refusal { kOpen, kMemory, kShort, kSignature, kRead, kLimit };
constexpr const char* kRefusals[] = {"open", "memory", "short", "signature", "read", "limit"};
static_assert(std::size(kRefusals) == static_cast<size_t>(Refusal::kLimit) + 1, "a name for each refusal");

const char* RefusalName(Refusal refusal) { return kRefusals[static_cast<size_t>(refusal)]; }

// What an archive holds, by its header alone: its entries, and the bytes of its index that lie
// inside the file; nothing when it is no archive.
struct Holds {
  uint64_t entries = 0;
  uint64_t indexBytes = 0;
};

Holds HeaderHolds(const platform::InputFile& file) {
  uint8_t bytes[convert::kArchiveHeaderSize];
  convert::ArchiveHeader header;
  convert::Rejection why;
  std::string reason;
  uint64_t size = file.Size();
  if (size < sizeof bytes || !file.ReadAt(0, bytes, sizeof bytes, &reason) ||
      !convert::ParseArchiveHeader(bytes, sizeof bytes, &header, &why)) {
    return {};
  }
  uint64_t end = uint64_t{header.indexOffset} + header.indexSize;
  if (end > size) end = size;
  return {header.entryCount, header.indexOffset < end ? end - header.indexOffset : 0};
}

// Which rows a save of every entry writes, from the description alone: of the sounds that give a
// file, the last of each file (platform::FileNameKey), as the save's plan takes them
// (convert::PlanWrites), which is not made for it. 16 bytes a sound while the rows are described.
class WrittenRows {
 public:
  explicit WrittenRows(size_t rows) : flags_(rows) { keyed_.reserve(rows); }

  void Add(uint32_t row, const convert::EntryInfo& info) {
    if (info.kind == convert::EntryKind::kSound && info.fileName) {
      keyed_.emplace_back(std::hash<std::string>()(platform::FileNameKey(*info.fileName)), row);
    }
  }

  // One flag a row. `names` gives each sound's file name again where two keys share a hash.
  std::vector<uint8_t> Take(const convert::EntryFileNames& names) {
    std::sort(keyed_.begin(), keyed_.end());
    for (size_t b = 0; b < keyed_.size();) {
      size_t e = b + 1;
      while (e < keyed_.size() && keyed_[e].first == keyed_[b].first) ++e;
      // The last row of each key among rows of one hash (in row order).
      std::map<std::string, uint32_t> last;
      if (e - b > 1) {
        for (size_t i = b; i < e; ++i) last[platform::FileNameKey(*names.Of(keyed_[i].second))] = keyed_[i].second;
      }
      if (last.size() <= 1) {
        flags_[keyed_[e - 1].second] = 1;
      } else {
        for (const auto& [key, row] : last) flags_[row] = 1;
      }
      b = e;
    }
    std::vector<std::pair<uint64_t, uint32_t>>().swap(keyed_);
    return std::move(flags_);
  }

 private:
  std::vector<uint8_t> flags_;
  std::vector<std::pair<uint64_t, uint32_t>> keyed_;
};

char* Open(const char* path) {
  auto archive = std::make_unique<OpenArchive>();
  archive->name = platform::FileNamePart(path);
  TrapIfNamed(archive->name, "miruwav-trap-open");
  std::optional<Refusal> rejection;
  std::string reason;
  archive->file = platform::OpenInputFile(path, &reason);
  if (!archive->file) {
    rejection = Refusal::kOpen;
    reason = "cannot open: " + reason;
  }
  const Usage used = InUse();
  const std::string limitReason = "the archives open at once would hold more than " + std::to_string(kEntryBudget) +
                                  " entries or " + std::to_string(kIndexBudget >> 20) + " MiB of index";
  std::optional<platform::ReadAheadFile> ahead;
  Holds holds;
  if (archive->file) {
    ahead.emplace(*archive->file);
    holds = HeaderHolds(*ahead);
    if (used.indexBytes + holds.indexBytes > kIndexBudget) {
      rejection = Refusal::kLimit;
      reason = limitReason;
    }
  }
  if (!rejection) {
    try {
      archive->table = convert::ReadArchiveTable(*ahead);
    } catch (const std::bad_alloc&) {
      rejection = Refusal::kMemory;
      reason = "not enough memory for the index";
    }
  }
  convert::ArchiveTable& table = archive->table;
  if (!rejection) {
    switch (table.rejection) {
      case convert::Rejection::kNone: break;
      case convert::Rejection::kTooShort: rejection = Refusal::kShort; break;
      case convert::Rejection::kBadSignature: rejection = Refusal::kSignature; break;
      case convert::Rejection::kReadFailed: rejection = Refusal::kRead; break;
    }
    if (rejection) reason = convert::DescribeRejection(table);
  }
  if (!rejection) holds.entries = table.entries.size();
  if (!rejection && used.entries + table.entries.size() > kEntryBudget) {
    rejection = Refusal::kLimit;
    reason = limitReason;
  }
  if (rejection) table = convert::ArchiveTable();

  web::JsonWriter json;
  json.BeginObject();
  json.Key("handle").Integer(rejection ? 0 : static_cast<uint64_t>(nextHandle));
  json.Key("archive").String(archive->name);
  json.Key("folder").String(platform::OutputFolderName(path));
  json.Key("rejection");
  if (rejection) {
    json.String(RefusalName(*rejection));
  } else {
    json.Null();
  }
  json.Key("reason").String(reason);
  // Past the limits with nothing else open: opening fewer at once would not help.
  const bool limitAlone = rejection == Refusal::kLimit &&
                          (holds.entries > kEntryBudget || holds.indexBytes > kIndexBudget);
  json.Key("holds").BeginObject().Key("entries").Integer(holds.entries).Key("indexBytes").Integer(holds.indexBytes)
      .Key("alone").Bool(limitAlone).EndObject();
  json.Key("entryCount").Integer(rejection ? 0 : table.header.entryCount);
  json.Key("walked").Integer(table.entries.size());
  json.Key("outside").Integer(table.dataOutside);
  json.Key("cut").Bool(!rejection && table.IndexCut());
  json.Key("damaged").Integer(rejection ? 0 : table.DamagedEntries());
  json.Key("entries");
  {
    Columns columns;
    if (!rejection) {
      columns.Reserve(table.entries.size());
      archive->headers = std::make_unique<web::HeaderStore>(used.headers < kHeaderBudget ? kHeaderBudget - used.headers : 0);
      web::HeaderReads keeping(*ahead, archive->headers.get(), web::HeaderReads::Mode::kKeep);
      archive->names = std::make_unique<convert::EntryFileNames>(table);
      WrittenRows written(table.entries.size());
      for (uint32_t n = 0; n < table.entries.size(); ++n) {
        const convert::EntryInfo info = convert::DescribeEntry(keeping, *archive->names, n);
        columns.Add(table, table.entries[n], info);
        written.Add(n, info);
      }
      archive->headers->Seal();
      columns.AddWritten(written.Take(*archive->names));
    }
    columns.Write(json);
  }
  json.EndObject();
  char* answer = Give(json);
  if (!rejection) Archives().emplace(nextHandle++, std::move(archive));
  return answer;
}

char* Plan(OpenArchive& archive, const uint32_t* indices, uint32_t count, bool all) {
  TrapIfNamed(archive.name, "miruwav-trap-plan");
  std::vector<uint32_t> selection;
  if (!all) {
    selection.assign(indices, indices + count);
    for (uint32_t index : selection) {
      if (index >= archive.table.entries.size()) return nullptr;
    }
  }
  platform::ReadAheadFile ahead(*archive.file);
  web::HeaderReads kept(ahead, archive.headers.get(), web::HeaderReads::Mode::kServe);
  convert::WritePlan plan = convert::PlanWrites(kept, archive.table, all ? nullptr : &selection);
  selection = {};
  const size_t headerSize = convert::kWaveFileHeaderSize;
  std::vector<uint8_t> headers(plan.writes.size() * headerSize);
  web::JsonWriter entry, file, key, offset, size;
  for (web::JsonWriter* column : {&entry, &file, &key, &offset, &size}) column->BeginArray();
  for (size_t n = 0; n < plan.writes.size(); ++n) {
    const convert::PlannedWrite& write = plan.writes[n];
    std::memcpy(headers.data() + n * headerSize, write.wave.header.data(), headerSize);
    entry.Integer(write.entry);
    file.String(write.file);
    key.String(platform::FileNameKey(write.file));
    offset.Integer(write.wave.samplesOffset);
    size.Integer(write.wave.samplesSize);
  }
  for (web::JsonWriter* column : {&entry, &file, &key, &offset, &size}) column->EndArray();
  const size_t writes = plan.writes.size();
  // The plan's writes go before the answer is put together: at 300,000 writes they are the most
  // of the module's memory.
  std::vector<convert::PlannedWrite>().swap(plan.writes);
  web::JsonWriter json;
  json.Reserve(entry.Text().size() + file.Text().size() + key.Text().size() + offset.Text().size() + size.Text().size() +
               plan.reason.size() + 256);
  json.BeginObject();
  json.Key("count").Integer(writes);
  json.Key("headerSize").Integer(headerSize);
  json.Key("entry").Value(entry).Key("file").Value(file).Key("key").Value(key).Key("samplesOffset").Value(offset);
  json.Key("samplesSize").Value(size);
  json.Key("failed");
  if (plan.failed) {
    json.BeginObject().Key("entry").Integer(plan.failedEntry).Key("reason").String(plan.reason).EndObject();
  } else {
    json.Null();
  }
  json.EndObject();
  return Give(json, std::move(headers));
}

// The samples are read in pieces of this size, so that the module's memory does not grow with
// the entry past 8 MiB; a File read costs much the same whatever its size, so the pieces are large
// (a minute of stereo 44.1 kHz takes two).
constexpr size_t kPeakPiece = 8 << 20;
constexpr uint32_t kMostColumns = 1 << 16;

char* Peaks(OpenArchive& archive, uint32_t index, uint32_t columns) {
  if (index >= archive.table.entries.size() || columns == 0 || columns > kMostColumns) return nullptr;
  const convert::IndexEntry& entry = archive.table.entries[index];
  convert::EntryInfo info = convert::DescribeEntry(*archive.file, *archive.names, index);
  const bool readable = info.kind == convert::EntryKind::kSound && convert::HasReadablePcm(info.format);
  web::JsonWriter json;
  json.BeginObject();
  json.Key("readable").Bool(readable);
  json.Key("columns").Integer(readable ? columns : 0);
  json.Key("duration");
  if (std::optional<double> seconds = info.Duration()) {
    json.Double(*seconds);
  } else {
    json.Null();
  }
  std::vector<uint8_t> bytes;
  std::string reason;
  std::optional<double> loudness;
  if (readable) {
    convert::PeakBuilder builder(info.format, info.sampleBytes, columns);
    std::vector<uint8_t> piece(std::min<size_t>(kPeakPiece, info.sampleBytes));
    const uint64_t start = uint64_t{entry.dataOffset} + convert::kWaveEntryHeaderSize;
    for (uint64_t done = 0; done < info.sampleBytes;) {
      const size_t size = static_cast<size_t>(std::min<uint64_t>(piece.size(), info.sampleBytes - done));
      if (!archive.file->ReadAt(start + done, piece.data(), size, &reason)) break;
      builder.Add(piece.data(), size);
      done += size;
    }
    const std::vector<float>& peaks = builder.Peaks();
    bytes.resize(peaks.size() * sizeof(float));
    std::memcpy(bytes.data(), peaks.data(), bytes.size());
    loudness = reason.empty() ? builder.Loudness() : std::nullopt;
  }
  json.Key("loudness");
  if (loudness) {
    json.Double(*loudness);
  } else {
    json.Null();
  }
  json.Key("failed");
  if (!reason.empty()) {
    json.String(reason);
  } else {
    json.Null();
  }
  json.EndObject();
  return Give(json, std::move(bytes));
}

char* Constants() {
  web::JsonWriter json;
  json.BeginObject();
  json.Key("kinds").BeginArray();
  for (convert::EntryKind kind : kKinds) json.String(convert::EntryKindName(kind));
  json.EndArray();
  json.Key("rejections").BeginArray();
  for (const char* refusal : kRefusals) json.String(refusal);
  json.EndArray();
  json.Key("limits").BeginObject().Key("entries").Integer(kEntryBudget).Key("indexBytes").Integer(kIndexBudget).EndObject();
  json.Key("mostColumns").Integer(kMostColumns);
  json.EndObject();
  return Give(json);
}

}  // namespace

extern "C" {

// {kinds: [the kind names, the kind column's values in order], rejections: [every rejection an
//  open may give], limits: {entries, indexBytes}: what the open archives may hold together,
//  mostColumns: the most columns mw_peaks draws}. The same in every call; null only when not even
//  the answer fits in memory.
MW_EXPORT char* mw_constants() {
  try {
    return Constants();
  } catch (...) {
    return nullptr;
  }
}

// {handle (0 when refused), archive, folder, rejection (null, or "open", "memory", "short",
//  "signature", "read", "limit": mw_constants' rejections), reason,
//  holds: {entries, indexBytes (this archive's own), alone: past the limits by itself}, entryCount, walked,
//  outside, cut, damaged,
//  entries: {kind: [index into mw_constants' kinds], channels, rate, bits: [number or null],
//            duration: ["%.3f" text or null], size: [bytes], name: [text shown],
//            own: [the entry's own name where the row shows its file's instead, else ""],
//            playable: [1 when the entry gives a file],
//            written: [1 when a save of every entry writes it: a later entry of its file does not
//                      replace it]}}
// Null only when not even the answer fits in memory.
MW_EXPORT char* mw_open(const char* path) {
  try {
    return Open(path);
  } catch (...) {
    return nullptr;
  }
}

// {count, headerSize, entry: [index], file: [name in the archive's folder], key: [the file's name
//  key, platform::FileNameKey, under which a folder takes two names for one file], samplesOffset: [],
//  samplesSize: [], failed: null or {entry, reason}}, and the headers, headerSize bytes each, as
// the answer's bytes. Null for an unknown handle, an index past the entries or no memory.
MW_EXPORT char* mw_plan(int handle, const uint32_t* indices, uint32_t count, int all) {
  auto found = Archives().find(handle);
  if (found == Archives().end()) return nullptr;
  try {
    return Plan(*found->second, indices, count, all != 0);
  } catch (...) {
    return nullptr;
  }
}

// {readable: whether the entry is a sound of PCM the peaks read, columns, duration: seconds or
//  null, loudness: the RMS level of all its samples in dB of full scale (PeakBuilder::Loudness),
//  null for silence, a sound it does not read or one whose samples could not be read,
//  failed: null or the system's reason when its samples could not be read}, and for a
// readable one the peaks as the answer's bytes: `columns` pairs of float32 (least, greatest),
// -1..1, over all channels. Null for an unknown handle, an index past the entries, no columns or
// more than 65,536 of them.
MW_EXPORT char* mw_peaks(int handle, uint32_t index, uint32_t columns) {
  auto found = Archives().find(handle);
  if (found == Archives().end()) return nullptr;
  try {
    return Peaks(*found->second, index, columns);
  } catch (...) {
    return nullptr;
  }
}

// [positions of the archives among the names, in the order a batch takes them]
MW_EXPORT char* mw_folder_order(const char* names, uint32_t size) {
  try {
    web::JsonWriter json;
    json.BeginArray();
    for (size_t n : convert::ArchiveNameOrder(SplitNames(names, size))) json.Integer(n);
    json.EndArray();
    return Give(json);
  } catch (...) {
    return nullptr;
  }
}

// [key of each name]
MW_EXPORT char* mw_name_keys(const char* names, uint32_t size) {
  try {
    web::JsonWriter json;
    json.BeginArray();
    for (const std::string& name : SplitNames(names, size)) json.String(platform::FileNameKey(name));
    json.EndArray();
    return Give(json);
  } catch (...) {
    return nullptr;
  }
}

// [folder of each archive, "" for the save's own folder]. The claims last from one `fresh` call to
// the next, so that an archive claims once, as it opens, and keeps its folder while it is open.
MW_EXPORT char* mw_batch_folders(const char* names, uint32_t size, int fresh) {
  static convert::BatchFolders folders;
  try {
    if (fresh) folders = convert::BatchFolders();
    web::JsonWriter json;
    json.BeginArray();
    for (const std::string& name : SplitNames(names, size)) json.String(folders.Claim(name));
    json.EndArray();
    return Give(json);
  } catch (...) {
    return nullptr;
  }
}

MW_EXPORT const uint8_t* mw_answer_bytes(const char* answer) {
  const Answer* found = Find(answer);
  return found && !found->bytes.empty() ? found->bytes.data() : nullptr;
}

MW_EXPORT uint32_t mw_answer_size(const char* answer) {
  const Answer* found = Find(answer);
  return found ? static_cast<uint32_t>(found->bytes.size()) : 0;
}

MW_EXPORT void mw_close(int handle) { Archives().erase(handle); }

MW_EXPORT void mw_free(char* answer) { Answers().erase(answer); }

}  // extern "C"

// --- The list for programs of the rows shown (mw_list): kva2wav --list --format's bytes, from the
// same writer (convert::ListWriter), one step a call so that the page can say how far it is and
// stop between steps. One list is written at a time; a start begins a new one.
namespace {

enum class ListStep { kStart, kArchive, kRows, kRemoved, kArchiveEnd, kEnd };

struct ListUnderWay {
  std::unique_ptr<convert::ListWriter> writer;
  bool changes = false;
};

ListUnderWay& CurrentList() {
  static ListUnderWay list;
  return list;
}

std::optional<std::string> TextOf(const char* text, uint32_t size) {
  if (!text) return std::nullopt;
  return std::string(text, size);
}

// Null for a step out of order, an unknown handle or format, a row past the entries or a change
// the list has no word for.
char* List(int step, int format, int handle, const uint32_t* rows, uint32_t count, const uint8_t* changes,
           const char* text, uint32_t size) {
  ListUnderWay& list = CurrentList();
  if (step < 0 || step > static_cast<int>(ListStep::kEnd)) return nullptr;
  const auto which = static_cast<ListStep>(step);
  if (which != ListStep::kStart && !list.writer) return nullptr;
  OpenArchive* archive = nullptr;
  if (which == ListStep::kArchive || which == ListStep::kRows || which == ListStep::kArchiveEnd) {
    auto found = Archives().find(handle);
    if (found == Archives().end()) return nullptr;
    archive = found->second.get();
  }
  std::string bytes;
  web::JsonWriter json;
  json.BeginObject();
  json.Key("unreadable").BeginArray();
  switch (which) {
    case ListStep::kStart: {
      // Bit 4 asks for a change column.
      list.changes = (format & 4) != 0;
      format &= ~4;
      if (format < 0 || format > static_cast<int>(convert::ListFormat::kJson)) return nullptr;
      list.writer = std::make_unique<convert::ListWriter>(static_cast<convert::ListFormat>(format), list.changes);
      bytes = list.writer->Begin();
      break;
    }
    case ListStep::kArchive: {
      // An archive of which nothing can be read has no folder, as kva2wav says it.
      std::optional<std::string> folder = archive->table.NothingWalkable() ? std::nullopt : TextOf(text, size);
      bytes = list.writer->ArchiveBegin(archive->name, folder, archive->table.header.entryCount);
      break;
    }
    case ListStep::kRows: {
      for (uint32_t n = 0; n < count; ++n) {
        if (rows[n] >= archive->table.entries.size()) return nullptr;
        if (changes && changes[n] >= std::size(convert::kListChanges)) return nullptr;
      }
      platform::ReadAheadFile ahead(*archive->file);
      for (uint32_t n = 0; n < count; ++n) {
        convert::ListRow row = convert::ListRowOf(ahead, *archive->names, rows[n], true);
        if (list.changes) row.change = changes ? convert::kListChanges[changes[n]] : "";
        // A sound whose samples could not be read for its digest is listed as unreadable, as
        // kva2wav lists it, and named with the system's reason.
        if (row.info.kind == convert::EntryKind::kUnreadable) {
          json.BeginObject().Key("index").Integer(rows[n]).Key("reason").String(row.info.reason).EndObject();
        }
        bytes += list.writer->Row(row);
      }
      break;
    }
    case ListStep::kRemoved: bytes = list.writer->RemovedBegin(TextOf(text, size)); break;
    case ListStep::kArchiveEnd: bytes = list.writer->ArchiveEnd(archive->table); break;
    case ListStep::kEnd:
      bytes = list.writer->End();
      list.writer.reset();
      break;
  }
  json.EndArray();
  json.EndObject();
  return Give(json, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace

// --- Comparing an open archive with its earlier version (convert/since.h), as kva2wav --since does.
namespace {

// The digest of each file an open archive writes, by its entry, made at its first comparison and
// kept while it is open (16 bytes a file): a comparison with another earlier version reads only
// that one. By handle; handles are never reused, so one no longer open is dropped at the next call.
std::map<int, std::vector<std::pair<uint32_t, uint64_t>>>& KeptDigests() {
  static std::map<int, std::vector<std::pair<uint32_t, uint64_t>>> kept;
  return kept;
}

// The files `archive` writes with their digests; false with `error` when a read fails.
bool DigestsOf(int handle, OpenArchive& archive, convert::WrittenFiles* files, std::string* error) {
  auto& kept = KeptDigests();
  for (auto it = kept.begin(); it != kept.end();) it = Archives().count(it->first) ? std::next(it) : kept.erase(it);
  auto found = kept.find(handle);
  if (found == kept.end()) {
    platform::ReadAheadFile ahead(*archive.file);
    web::HeaderReads headers(ahead, archive.headers.get(), web::HeaderReads::Mode::kServe);
    if (!convert::DigestWrites(headers, archive.table, 1, files, error)) return false;
    std::vector<std::pair<uint32_t, uint64_t>> digests;
    digests.reserve(files->size());
    for (const auto& [name, file] : *files) digests.emplace_back(file.entry, file.digest);
    kept.emplace(handle, std::move(digests));
    return true;
  }
  for (const auto& [entry, digest] : found->second) (*files)[*archive.names->Of(entry)] = {entry, digest};
  return true;
}

constexpr convert::Change kChanges[] = {convert::Change::kNone, convert::Change::kNew, convert::Change::kChanged,
                                        convert::Change::kSame, convert::Change::kRemoved};
static_assert(std::size(kChanges) == static_cast<size_t>(convert::Change::kRemoved) + 1, "a name for each change");

// A comparison's problem with the earlier version, as the page is told it: its kind, the refusal
// when it is no archive, and kva2wav's words.
void Problem(web::JsonWriter& json, const char* kind, const char* refusal, const convert::ArchiveTable& table,
             const std::string& reason) {
  json.Key("problem").BeginObject().Key("kind").String(kind).Key("rejection");
  if (refusal) {
    json.String(refusal);
  } else {
    json.Null();
  }
  json.Key("damaged").Integer(table.rejection == convert::Rejection::kNone ? table.DamagedEntries() : 0);
  json.Key("entryCount").Integer(table.rejection == convert::Rejection::kNone ? table.header.entryCount : 0);
  json.Key("reason").String(reason).EndObject();
}

char* Compare(int handle, OpenArchive& archive, const char* earlierPath) {
  web::JsonWriter json;
  json.BeginObject();
  json.Key("changeNames").BeginArray();
  for (convert::Change change : kChanges) json.String(convert::ChangeName(change));
  json.EndArray();
  json.Key("matched").Bool(earlierPath != nullptr);
  // The earlier version is read whole before the open archive, so that one that cannot be
  // compared with costs no digest of the other.
  convert::EarlierVersion earlier;
  std::unique_ptr<platform::InputFile> earlierFile;
  if (earlierPath) {
    std::string reason;
    earlierFile = platform::OpenInputFile(earlierPath, &reason);
    if (!earlierFile) {
      Problem(json, "rejected", RefusalName(Refusal::kOpen), earlier.table, "cannot open: " + reason);
      return Give(json.EndObject());
    }
    platform::ReadAheadFile ahead(*earlierFile);
    switch (convert::ReadEarlierVersion(ahead, 1, &earlier, &reason)) {
      case convert::EarlierProblem::kNone: break;
      case convert::EarlierProblem::kMemory:
        Problem(json, "rejected", RefusalName(Refusal::kMemory), earlier.table, "not enough memory for the index");
        return Give(json.EndObject());
      case convert::EarlierProblem::kRejected: {
        Refusal refusal = earlier.table.rejection == convert::Rejection::kTooShort      ? Refusal::kShort
                          : earlier.table.rejection == convert::Rejection::kBadSignature ? Refusal::kSignature
                                                                                         : Refusal::kRead;
        Problem(json, "rejected", RefusalName(refusal), earlier.table, convert::DescribeRejection(earlier.table));
        return Give(json.EndObject());
      }
      case convert::EarlierProblem::kDamaged:
        Problem(json, "damaged", nullptr, earlier.table, "it is damaged");
        return Give(json.EndObject());
      case convert::EarlierProblem::kUnreadable:
        Problem(json, "unreadable", nullptr, earlier.table, reason);
        return Give(json.EndObject());
    }
  }
  convert::WrittenFiles files;
  std::string reason;
  if (!DigestsOf(handle, archive, &files, &reason)) {
    Problem(json, "unreadable-open", nullptr, convert::ArchiveTable(), reason);
    return Give(json.EndObject());
  }
  const convert::WrittenFiles* against = earlierPath ? &earlier.files : nullptr;
  std::vector<uint8_t> changes(archive.table.entries.size(), 0);
  uint32_t counts[std::size(kChanges)] = {};
  std::set<std::string> written;
  for (const auto& [name, file] : files) {
    convert::Change change = convert::ChangeOf(against, name, file.digest);
    changes[file.entry] = static_cast<uint8_t>(change);
    ++counts[static_cast<size_t>(change)];
    written.insert(name);
  }
  std::vector<uint32_t> removed;
  if (against) removed = convert::RemovedEntries(*against, written);
  counts[static_cast<size_t>(convert::Change::kRemoved)] = static_cast<uint32_t>(removed.size());
  json.Key("change").BeginArray();
  for (uint8_t change : changes) json.Integer(change);
  json.EndArray();
  json.Key("counts").BeginObject();
  for (size_t n = 1; n < std::size(kChanges); ++n) json.Key(convert::ChangeName(kChanges[n])).Integer(counts[n]);
  json.EndObject();
  // The removed files, each by the entry of the earlier version that writes it.
  json.Key("removed").BeginArray();
  if (against) {
    platform::ReadAheadFile ahead(*earlierFile);
    const convert::EntryFileNames names(earlier.table);
    for (uint32_t entry : removed) {
      const convert::EntryInfo info = convert::DescribeEntry(ahead, names, entry);
      const convert::IndexEntry& index = earlier.table.entries[entry];
      json.BeginObject();
      json.Key("index").Integer(entry);
      // As kva2wav's lists give it: decoded, control characters and all (JSON escapes them).
      json.Key("name").String(convert::DecodeCp932(earlier.table.Name(index)));
      json.Key("file").String(info.fileName.value_or(""));
      json.Key("kind").Integer(static_cast<uint64_t>(info.kind));
      json.Key("channels").Integer(info.format.channels);
      json.Key("rate").Integer(info.format.samplesPerSecond);
      json.Key("bits").Integer(info.format.bitsPerSample);
      json.Key("duration");
      if (std::optional<std::string> text = info.DurationText()) {
        json.String(*text);
      } else {
        json.Null();
      }
      json.Key("size").Integer(index.dataSize);
      auto old = earlier.files.find(info.fileName.value_or(""));
      json.Key("digest").String(old == earlier.files.end() ? "" : convert::DigestText(old->second.digest));
      json.EndObject();
    }
  }
  json.EndArray();
  json.Key("problem").Null();
  json.EndObject();
  return Give(json);
}

}  // namespace

extern "C" {

// One step of a list for programs of the open archives' rows, in kva2wav --list --format's bytes
// (its manual page's "LISTS FOR PROGRAMS"), as the answer's bytes (UTF-8), with
// {unreadable: [{index, reason}]}: the rows of the step whose samples could not be read for their
// digest (listed as "unreadable", as kva2wav lists them). The steps, by `step`:
//  0 start a list in `format` (0 TSV, 1 CSV, 2 JSON; plus 4 for a change column): the header
//    row, or JSON's bracket;
//  1 begin archive `handle`, whose output folder is `text` (`size` bytes);
//  2 the entries `rows` (`count` of them) of archive `handle`, each with its digest, and with its
//    change when the list has changes: `changes[n]` (0 none, 1 new, 2 changed, 3 same, 4 removed;
//    none for every row when `changes` is null);
//  3 the removed files' rows follow, compared with the earlier archive `text` (null: none);
//    they are given as step 2 of the earlier archive's handle;
//  4 end archive `handle`: JSON's damage;
//  5 end the list.
// Null for a step out of order, an unknown handle or format, a row past the entries, a change
// past 4, or no memory. `format` is read at the start only.
MW_EXPORT char* mw_list(int step, int format, int handle, const uint32_t* rows, uint32_t count, const uint8_t* changes,
                        const char* text, uint32_t size) {
  try {
    return List(step, format, handle, rows, count, changes, text, size);
  } catch (...) {
    return nullptr;
  }
}

// [position among the earlier names of each archive's earlier version, or null when it has none]:
// `archives` and `earlier` are names joined by '/' (the open archives', the earlier files'),
// `folder` says whether the earlier files are a folder's (else they are one archive).
MW_EXPORT char* mw_earlier_of(const char* archives, uint32_t archivesSize, const char* earlier, uint32_t earlierSize,
                              int folder) {
  try {
    const std::vector<std::string> names = SplitNames(archives, archivesSize);
    const std::vector<std::string> olds = SplitNames(earlier, earlierSize);
    web::JsonWriter json;
    json.BeginArray();
    for (const std::string& name : names) {
      std::optional<size_t> found = convert::EarlierVersionOf(name, olds, folder != 0, names.size() == 1);
      if (found) {
        json.Integer(*found);
      } else {
        json.Null();
      }
    }
    json.EndArray();
    return Give(json);
  } catch (...) {
    return nullptr;
  }
}

// {changeNames: ["", "new", "changed", "same", "removed"], matched: whether an earlier version was
//  given, change: [per row, a position in changeNames: the change of the file a row writes, 0 for
//  a row that writes none], counts: {new, changed, same, removed}, removed: [{index, name, file,
//  kind, channels, rate, bits, duration, size, digest} of each entry of the earlier version whose
//  file is gone, in index order], problem: null or {kind: "rejected" | "damaged" | "unreadable"
//  (the earlier version) | "unreadable-open" (the open archive), rejection, damaged, entryCount,
//  reason}}. `earlierPath` (NUL-terminated) is the earlier version's; null when the archive is
// not in the earlier version, and every file is new. Null for an unknown handle or no memory.
MW_EXPORT char* mw_compare(int handle, const char* earlierPath) {
  auto found = Archives().find(handle);
  if (found == Archives().end()) return nullptr;
  try {
    return Compare(handle, *found->second, earlierPath);
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
