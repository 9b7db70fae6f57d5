#include "convert/file_names.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "convert/entry_step.h"
#include "platform/names.h"
#include "platform/utf8.h"

namespace convert {
namespace {

constexpr std::string_view kWaveExtension = ".wav";

// The bytes and the units of the character at `text[at]`.
std::pair<size_t, size_t> CharacterAt(const std::string& text, size_t at, NameLimit limit) {
  size_t next = at;
  uint32_t point = 0;
  if (!platform::NextUtf8(text, &next, &point)) return {1, 1};
  size_t bytes = next - at;
  if (limit.unit == NameLimit::Unit::kBytes) return {bytes, bytes};
  return {bytes, point >= 0x10000 ? 2 : 1};
}

// A decoded CP932 character takes at most three bytes of UTF-8 for each of its bytes (a
// half-width katakana, or "_XX" for a byte that does not decode); the extension adds at most four
// and the Windows name rule one. A name this short cannot pass the limit, and is not decoded here.
bool MayPassTheLimit(std::string_view cp932Name, NameLimit limit) {
  return 3 * cp932Name.size() + kWaveExtension.size() + 1 > limit.most;
}

}  // namespace

size_t NameLength(std::string_view name, NameLimit limit) {
  const std::string text(name);
  size_t length = 0;
  for (size_t at = 0; at < text.size();) {
    auto [bytes, units] = CharacterAt(text, at, limit);
    length += units;
    at += bytes;
  }
  return length;
}

std::string FitName(std::string_view stem, std::string_view tail, NameLimit limit) {
  const size_t tailLength = NameLength(tail, limit);
  const size_t room = limit.most > tailLength ? limit.most - tailLength : 0;
  const std::string text(stem);
  size_t used = 0;
  size_t at = 0;
  while (at < text.size()) {
    auto [bytes, units] = CharacterAt(text, at, limit);
    if (used + units > room) break;
    used += units;
    at += bytes;
  }
  return text.substr(0, at) + std::string(tail);
}

EntryFileNames::EntryFileNames(const ArchiveTable& table, NameLimit limit) : table_(table) {
  const auto count = static_cast<uint32_t>(table.entries.size());
  std::vector<std::pair<uint32_t, std::string>> tooLong;
  for (uint32_t n = 0; n < count; ++n) {
    const IndexEntry& entry = table.entries[n];
    if (!MayPassTheLimit(table.Name(entry), limit)) continue;
    std::optional<std::string> name = EntryWaveFileName(table, entry);
    if (name && NameLength(*name, limit) > limit.most) tooLong.emplace_back(n, std::move(*name));
  }
  if (tooLong.empty()) return;

  // Every name that fits is its file's own; a cut name never takes one of them.
  std::unordered_set<std::string> taken;
  for (uint32_t n = 0; n < count; ++n) {
    std::optional<std::string> name = EntryWaveFileName(table, table.entries[n]);
    if (name && NameLength(*name, limit) <= limit.most) taken.insert(platform::FileNameKey(*name));
  }
  // In archive order: the first of two names that meet keeps the bare cut.
  std::unordered_map<std::string, uint32_t> chosen;  // into cutNames_, by the key of the whole name
  // The next number to try after a bare cut, by its key, so that many names cut alike cost one
  // try each rather than one for every earlier name.
  std::unordered_map<std::string, unsigned> nextNumber;
  for (auto& [n, name] : tooLong) {
    auto [it, added] = chosen.emplace(platform::FileNameKey(name), static_cast<uint32_t>(cutNames_.size()));
    if (added) {
      std::string_view whole = name;
      std::string_view stem = whole;
      std::string_view extension;
      if (whole.size() >= kWaveExtension.size() && whole.substr(whole.size() - kWaveExtension.size()) == kWaveExtension) {
        stem = whole.substr(0, whole.size() - kWaveExtension.size());
        extension = kWaveExtension;
      }
      std::string fitted = FitName(stem, extension, limit);
      const std::string bareKey = platform::FileNameKey(fitted);
      if (taken.count(bareKey) != 0) {
        unsigned& number = nextNumber.emplace(bareKey, 2).first->second;
        do {
          fitted = FitName(stem, " (" + std::to_string(number++) + ")" + std::string(extension), limit);
        } while (taken.count(platform::FileNameKey(fitted)) != 0);
      }
      taken.insert(platform::FileNameKey(fitted));
      cutNames_.push_back(std::move(fitted));
    }
    shortened_.emplace(n, it->second);
  }
}

std::optional<std::string> EntryFileNames::Of(uint32_t n) const {
  auto found = shortened_.find(n);
  if (found != shortened_.end()) return cutNames_[found->second];
  return EntryWaveFileName(table_, table_.entries[n]);
}

}  // namespace convert
