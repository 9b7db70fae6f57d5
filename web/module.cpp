// The C API of the WebAssembly module that the page's Worker calls: open an archive and describe
// its entries, plan the files a save writes, close it. Every answer is JSON (UTF-8) in memory from
// malloc, which the caller frees with mw_free.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "convert/archive.h"
#include "convert/archive_names.h"
#include "convert/entry_info.h"
#include "convert/entry_name.h"
#include "convert/extract.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/read_ahead.h"
#include "web/header_reads.h"
#include "web/json_writer.h"

namespace {

// Every read of the module goes through a ReadAheadFile made for the call, so that the window's
// memory is held only while the call lasts: the page reads the samples from its File itself. The
// entry headers read for the description are kept for the plans.
struct OpenArchive {
  std::unique_ptr<platform::InputFile> file;
  convert::ArchiveTable table;
  web::HeaderStore headers;
};

// The archives open now, by handle; handles start at 1 and are never reused.
std::map<int, std::unique_ptr<OpenArchive>>& Archives() {
  static std::map<int, std::unique_ptr<OpenArchive>> archives;
  return archives;
}
int nextHandle = 1;

char* Answer(const web::JsonWriter& json) {
  const std::string& text = json.Text();
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void WriteEntry(web::JsonWriter& json, const platform::InputFile& file, const convert::ArchiveTable& table,
                uint32_t n) {
  const convert::IndexEntry& entry = table.entries[n];
  convert::EntryInfo info = convert::DescribeEntry(file, table, entry);
  bool sound = info.kind == convert::EntryKind::kSound;
  json.BeginArray().Integer(n).String(convert::Printable(convert::DecodeCp932(table.Name(entry))));
  json.String(convert::EntryKindName(info.kind));
  if (sound) {
    json.Integer(info.format.channels).Integer(info.format.samplesPerSecond).Integer(info.format.bitsPerSample);
  } else {
    json.Null().Null().Null();
  }
  if (std::optional<double> seconds = info.Duration()) {
    json.Double(*seconds);
  } else {
    json.Null();
  }
  json.Integer(entry.dataSize);
  if (sound && info.fileName) {
    json.String(*info.fileName);
  } else {
    json.Null();
  }
  json.EndArray();
}

// The indices of `text` ("" for all entries, else comma-separated decimal indices), each below
// `count`, into `selection`; false when the text is not such a list.
bool ParseIndices(const char* text, uint32_t count, std::optional<std::vector<uint32_t>>* selection) {
  if (*text == '\0') return true;
  selection->emplace();
  for (const char* at = text;; ++at) {
    uint64_t value = 0;
    const char* start = at;
    for (; *at >= '0' && *at <= '9' && value < count; ++at) value = value * 10 + static_cast<uint64_t>(*at - '0');
    if (at == start || value >= count || (*at != ',' && *at != '\0')) return false;
    (*selection)->push_back(static_cast<uint32_t>(value));
    if (*at == '\0') return true;
  }
}

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE char* mw_open(const char* path) {
  try {
    auto archive = std::make_unique<OpenArchive>();
    const char* rejection = nullptr;
    std::string reason;
    archive->file = platform::OpenInputFile(path, &reason);
    if (!archive->file) {
      rejection = "open";
      reason = "cannot open: " + reason;
    }
    std::optional<platform::ReadAheadFile> ahead;
    if (archive->file) {
      ahead.emplace(*archive->file);
      try {
        archive->table = convert::ReadArchiveTable(*ahead);
      } catch (const std::bad_alloc&) {
        rejection = "memory";
        reason = "not enough memory for the index";
      }
    }
    convert::ArchiveTable& table = archive->table;
    if (!rejection) {
      switch (table.rejection) {
        case convert::Rejection::kNone: break;
        case convert::Rejection::kTooShort: rejection = "short"; break;
        case convert::Rejection::kBadSignature: rejection = "signature"; break;
        case convert::Rejection::kReadFailed: rejection = "read"; break;
      }
      if (rejection) reason = convert::DescribeRejection(table);
    }
    web::JsonWriter json;
    json.BeginObject();
    json.Key("handle").Integer(rejection ? 0 : static_cast<uint64_t>(nextHandle));
    json.Key("archive").String(platform::FileNamePart(path));
    json.Key("folder").String(platform::OutputFolderName(path));
    json.Key("rejection");
    if (rejection) {
      json.String(rejection);
    } else {
      json.Null();
    }
    json.Key("reason").String(reason);
    json.Key("entryCount").Integer(rejection ? 0 : table.header.entryCount);
    json.Key("walked").Integer(table.entries.size());
    json.Key("outside").Integer(table.dataOutside);
    json.Key("cut").Bool(!rejection && table.IndexCut());
    json.Key("damaged").Integer(rejection ? 0 : table.DamagedEntries());
    json.Key("entries").BeginArray();
    if (!rejection) {
      web::HeaderReads keeping(*ahead, &archive->headers, web::HeaderReads::Mode::kKeep);
      for (uint32_t n = 0; n < table.entries.size(); ++n) WriteEntry(json, keeping, table, n);
      archive->headers.Seal();
    }
    json.EndArray().EndObject();
    char* answer = Answer(json);
    if (answer && !rejection) Archives().emplace(nextHandle++, std::move(archive));
    return answer;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

EMSCRIPTEN_KEEPALIVE char* mw_plan(int handle, const char* indices) {
  auto found = Archives().find(handle);
  if (found == Archives().end()) return nullptr;
  OpenArchive& archive = *found->second;
  try {
    std::optional<std::vector<uint32_t>> selection;
    if (!ParseIndices(indices, static_cast<uint32_t>(archive.table.entries.size()), &selection)) return nullptr;
    platform::ReadAheadFile ahead(*archive.file);
    web::HeaderReads kept(ahead, &archive.headers, web::HeaderReads::Mode::kServe);
    convert::WritePlan plan = convert::PlanWrites(kept, archive.table, selection ? &*selection : nullptr);
    web::JsonWriter json;
    json.BeginObject().Key("writes").BeginArray();
    for (const convert::PlannedWrite& write : plan.writes) {
      const convert::WaveFileParts& wave = write.wave;
      json.BeginArray().Integer(write.entry).String(write.file).String(Hex(wave.header.data(), wave.header.size()));
      json.Integer(wave.samplesOffset).Integer(wave.samplesSize).EndArray();
    }
    json.EndArray().Key("failed");
    if (plan.failed) {
      json.BeginObject().Key("entry").Integer(plan.failedEntry).Key("reason").String(plan.reason).EndObject();
    } else {
      json.Null();
    }
    json.EndObject();
    return Answer(json);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The archives of a folder: `names` are the names of the files directly inside it, joined by '/'
// (which no file name holds);
// the answer is the positions of its archives among them, in the order a batch takes them.
EMSCRIPTEN_KEEPALIVE char* mw_folder_order(const char* names) {
  try {
    std::vector<std::string> listed;
    for (const char* at = names;;) {
      const char* end = std::strchr(at, '/');
      listed.emplace_back(at, end ? end : at + std::strlen(at));
      if (!end) break;
      at = end + 1;
    }
    web::JsonWriter json;
    json.BeginArray();
    for (size_t n : convert::ArchiveNameOrder(listed)) json.Integer(n);
    json.EndArray();
    return Answer(json);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

EMSCRIPTEN_KEEPALIVE void mw_close(int handle) { Archives().erase(handle); }

EMSCRIPTEN_KEEPALIVE void mw_free(char* text) { std::free(text); }

}  // extern "C"
