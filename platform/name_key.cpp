// NFC and case folding from the tables scripts/make_name_key_table.py makes, with no call to the
// system: the key is to be the same on every system.
#include "platform/name_key.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/utf8.h"

namespace platform {
namespace {

struct CombiningRange {
  uint32_t first;
  uint32_t last;
  uint8_t value;
};
struct MappedPoint {
  uint32_t point;
  uint16_t start;
  uint8_t length;
};
struct Composition {
  uint32_t first;
  uint32_t second;
  uint32_t composite;
};

#include "platform/name_key_table.inc"

// A byte that starts no UTF-8 character travels as a value past every code point: a starter that
// nothing decomposes, folds or composes with.
constexpr uint32_t kRawByte = 0x110000;

constexpr uint32_t kHangulFirst = 0xAC00, kLeadFirst = 0x1100, kVowelFirst = 0x1161, kTrailFirst = 0x11A7;
constexpr uint32_t kLeads = 19, kVowels = 21, kTrails = 28, kSyllables = kLeads * kVowels * kTrails;

uint8_t CombiningClass(uint32_t point) {
  const CombiningRange* end = kCombining + sizeof kCombining / sizeof kCombining[0];
  const CombiningRange* found =
      std::upper_bound(kCombining, end, point, [](uint32_t p, const CombiningRange& r) { return p < r.first; });
  return found != kCombining && point <= found[-1].last ? found[-1].value : 0;
}

template <size_t N>
const MappedPoint* Mapped(const MappedPoint (&table)[N], uint32_t point) {
  const MappedPoint* found =
      std::lower_bound(table, table + N, point, [](const MappedPoint& m, uint32_t p) { return m.point < p; });
  return found != table + N && found->point == point ? found : nullptr;
}

void AppendDecomposed(uint32_t point, std::vector<uint32_t>* out) {
  if (point >= kHangulFirst && point < kHangulFirst + kSyllables) {
    uint32_t index = point - kHangulFirst;
    out->push_back(kLeadFirst + index / (kVowels * kTrails));
    out->push_back(kVowelFirst + index % (kVowels * kTrails) / kTrails);
    if (index % kTrails != 0) out->push_back(kTrailFirst + index % kTrails);
  } else if (const MappedPoint* m = Mapped(kDecomposition, point)) {
    out->insert(out->end(), kDecompositionPool + m->start, kDecompositionPool + m->start + m->length);
  } else {
    out->push_back(point);
  }
}

// The canonical decomposition of `points`, with each run of marks in the order of their classes.
std::vector<uint32_t> Decomposed(const std::vector<uint32_t>& points) {
  std::vector<uint32_t> out;
  out.reserve(points.size() + 8);
  for (uint32_t point : points) AppendDecomposed(point, &out);
  for (size_t at = 1; at < out.size(); ++at) {
    uint8_t value = CombiningClass(out[at]);
    if (value == 0) continue;
    // Insertion sort within the run: stable, and runs are a few marks long.
    for (size_t back = at; back > 0 && CombiningClass(out[back - 1]) > value; --back) std::swap(out[back - 1], out[back]);
  }
  return out;
}

uint32_t Composite(uint32_t first, uint32_t second) {
  if (first >= kLeadFirst && first < kLeadFirst + kLeads && second >= kVowelFirst && second < kVowelFirst + kVowels) {
    return kHangulFirst + ((first - kLeadFirst) * kVowels + (second - kVowelFirst)) * kTrails;
  }
  if (first >= kHangulFirst && first < kHangulFirst + kSyllables && (first - kHangulFirst) % kTrails == 0 &&
      second > kTrailFirst && second < kTrailFirst + kTrails) {
    return first + (second - kTrailFirst);
  }
  const Composition* end = kComposition + sizeof kComposition / sizeof kComposition[0];
  const Composition* found = std::lower_bound(kComposition, end, std::make_pair(first, second),
                                              [](const Composition& c, const std::pair<uint32_t, uint32_t>& p) {
                                                return c.first < p.first || (c.first == p.first && c.second < p.second);
                                              });
  return found != end && found->first == first && found->second == second ? found->composite : 0;
}

// Canonical composition of a decomposed sequence: each character joins the last starter unless a
// mark of its class or higher, or a starter, stands between them. Marks before the first starter
// join nothing.
std::vector<uint32_t> Composed(const std::vector<uint32_t>& points) {
  std::vector<uint32_t> out;
  out.reserve(points.size());
  size_t starter = SIZE_MAX;
  int lastClass = 0;
  for (uint32_t point : points) {
    int value = CombiningClass(point);
    if (starter != SIZE_MAX && (lastClass < value || lastClass == 0)) {
      if (uint32_t composite = Composite(out[starter], point)) {
        out[starter] = composite;
        continue;
      }
    }
    if (value == 0) starter = out.size();
    lastClass = value;
    out.push_back(point);
  }
  return out;
}

}  // namespace

std::string ClaimKey(const std::string& name) {
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string key = name;
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
  }
  std::vector<uint32_t> points;
  points.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    uint32_t point = 0;
    if (NextUtf8(name, &at, &point)) {
      points.push_back(point);
    } else {
      points.push_back(kRawByte + static_cast<unsigned char>(name[at++]));
    }
  }
  std::vector<uint32_t> folded;
  folded.reserve(points.size());
  for (uint32_t point : Decomposed(points)) {
    if (const MappedPoint* m = Mapped(kFolding, point)) {
      folded.insert(folded.end(), kFoldingPool + m->start, kFoldingPool + m->start + m->length);
    } else {
      folded.push_back(point);
    }
  }
  std::string key;
  key.reserve(name.size());
  for (uint32_t point : Composed(Decomposed(folded))) {
    if (point >= kRawByte) {
      key.push_back(static_cast<char>(point - kRawByte));
    } else {
      AppendUtf8(point, &key);
    }
  }
  return key;
}

const char* ClaimKeyUnicodeVersion() { return kUnicodeVersion; }

}  // namespace platform
