// What one walked entry is, as a listing shows it: its kind, a sound's format and length, and the
// file name it is written as. kva2wav --list and the page describe entries through this alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert/archive.h"
#include "convert/wave.h"
#include "platform/files.h"

namespace convert {

enum class EntryKind {
  kSound,       // a sound entry with its whole 56-byte header
  kOther,       // not a sound entry (an empty entry among them)
  kShort,       // tagged as a sound entry, but shorter than its header
  kUnreadable,  // the read of its header (or of its samples, for a digest) failed
  kDamaged,     // its data lies past the end of the file
};

struct EntryInfo {
  EntryKind kind = EntryKind::kOther;
  WaveFormat format;         // for kSound
  uint32_t sampleBytes = 0;  // for kSound: the data after the entry header
  // For kSound: the WAV file name it is written as, unless its name is not a file name.
  std::optional<std::string> fileName;
  std::string reason;  // for kUnreadable: the system's
  // For kSound, when asked for: the digest (DigestOf) of the WAV file it gives.
  std::optional<uint64_t> digest;

  // Seconds of sound: sample bytes over average bytes per second; none when that rate is 0.
  std::optional<double> Duration() const {
    if (kind != EntryKind::kSound || format.averageBytesPerSecond == 0) return std::nullopt;
    return static_cast<double>(sampleBytes) / format.averageBytesPerSecond;
  }
  // The duration as every listing shows it: seconds to three decimals, as printf's "%.3f" rounds.
  std::optional<std::string> DurationText() const;
};

class EntryFileNames;

// Reads the header of entry `n` of `names.table()` (at most its first 56 bytes; nothing for an
// empty or damaged entry) and describes it, under the file name `names` gives it. With `digest`,
// a sound entry's samples are read as well, in pieces, for its digest; a failed read of them
// makes it kUnreadable.
EntryInfo DescribeEntry(const platform::InputFile& file, const EntryFileNames& names, uint32_t n,
                        bool digest = false);

// "sound", "other", "short", "unreadable" or "damaged".
const char* EntryKindName(EntryKind kind);

// `text` with each control character (U+0000-U+001F, U+007F) shown as \xNN, so that a name from
// an archive can neither break a listing's lines nor send commands to a terminal.
std::string Printable(const std::string& text);

}  // namespace convert
