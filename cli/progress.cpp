#include "cli/progress.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "cli/words.h"
#include "convert/entry_info.h"

namespace cli {
namespace {

const char kEllipsis[] = "\xE2\x80\xA6";
constexpr char32_t kEllipsisCode = 0x2026;
constexpr size_t kEllipsisColumns = 2;
// The archive's name is shortened down to this many columns before any figure is given up.
constexpr size_t kShortestName = 12;

// The length of the character that starts at `text[at]`, and its code point. A byte that starts
// no valid sequence is a character of one byte.
size_t NextCharacter(std::string_view text, size_t at, char32_t* code) {
  auto lead = static_cast<unsigned char>(text[at]);
  size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  *code = lead;
  if (length == 0 || length > text.size() - at) return 1;
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 1;
    value = value << 6 | (next & 0x3F);
  }
  static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
  *code = value;
  return length;
}

// East Asian wide and fullwidth characters, the emoji blocks that terminals draw wide, and "…",
// which the line itself writes: it is of ambiguous width, and a console with an East Asian font
// draws it two columns wide.
bool IsWide(char32_t code) {
  if (code == kEllipsisCode) return true;
  static const std::pair<char32_t, char32_t> kWide[] = {
      {0x1100, 0x115F}, {0x2329, 0x232A}, {0x2E80, 0x303E}, {0x3040, 0xA4CF}, {0xAC00, 0xD7A3},
      {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
      {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  for (const auto& [first, last] : kWide) {
    if (code >= first && code <= last) return true;
  }
  return false;
}

struct Character {
  size_t offset;
  size_t columns;
};

std::vector<Character> Characters(std::string_view text) {
  std::vector<Character> characters;
  for (size_t at = 0; at < text.size();) {
    char32_t code;
    size_t length = NextCharacter(text, at, &code);
    characters.push_back({at, IsWide(code) ? 2u : 1u});
    at += length;
  }
  return characters;
}

// The longest start of `text` in at most `columns` columns.
std::string CutColumns(std::string_view text, size_t columns) {
  size_t used = 0;
  for (const Character& c : Characters(text)) {
    if (used + c.columns > columns) return std::string(text.substr(0, c.offset));
    used += c.columns;
  }
  return std::string(text);
}

std::string Duration(double seconds) {
  auto whole = static_cast<unsigned long long>(std::ceil(seconds));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

size_t Columns(std::string_view text) {
  size_t columns = 0;
  for (const Character& c : Characters(text)) columns += c.columns;
  return columns;
}

std::string ShortenMiddle(std::string_view text, size_t columns) {
  std::vector<Character> characters = Characters(text);
  size_t whole = 0;
  for (const Character& c : characters) whole += c.columns;
  if (whole <= columns) return std::string(text);
  if (columns < kEllipsisColumns) return {};
  // The end, where the file's own name is, gets the larger half.
  size_t room = columns - kEllipsisColumns;
  size_t tail = characters.size();
  size_t tailColumns = 0;
  while (tailColumns + characters[tail - 1].columns <= room - room / 2) tailColumns += characters[--tail].columns;
  size_t head = 0;
  size_t headColumns = 0;
  while (headColumns + characters[head].columns <= room - tailColumns) headColumns += characters[head++].columns;
  size_t headEnd = head < characters.size() ? characters[head].offset : text.size();
  size_t tailStart = tail < characters.size() ? characters[tail].offset : text.size();
  return std::string(text.substr(0, headEnd)) + kEllipsis + std::string(text.substr(tailStart));
}

std::string ProgressText(const std::string& path, const ProgressFigures& f, size_t columns) {
  const std::string archive = convert::Printable(path);
  // An archive of no entries is done as soon as it starts. Whole numbers, so that 29 of 100 is 29%.
  auto percent = static_cast<unsigned>(f.entries ? uint64_t{f.entriesDone} * 100 / f.entries : 100);
  char text[96];
  std::snprintf(text, sizeof text, "[%zu/%zu] ", f.place, f.batch);
  const std::string place = text;
  std::snprintf(text, sizeof text, ": %u%%", percent);
  const std::string share = text;
  // "0/1 entry", read as "0 of 1 entry": the noun goes with the total.
  std::snprintf(text, sizeof text, " %u/", f.entriesDone);
  const std::string counts = text + Entries(f.entries);
  std::snprintf(text, sizeof text, ", %.1f MiB", Mebibytes(f.bytesDone));
  const std::string bytes = text;
  std::snprintf(text, sizeof text, ", %.1f MiB/s", f.seconds > 0 ? Mebibytes(f.bytesDone) / f.seconds : 0.0);
  const std::string speed = text;
  std::string left;
  // Reckoned from bytes: a few huge entries among many tiny ones keep the estimate steady.
  if (f.seconds >= kEstimateAfterSeconds && f.bytesDone > 0 && f.bytesDone < f.bytesTotal) {
    left = ", " +
           Duration(f.seconds * static_cast<double>(f.bytesTotal - f.bytesDone) / static_cast<double>(f.bytesDone)) +
           " left";
  }
  // From the whole line to the barest; the figures are ASCII, one column a byte.
  const std::string tails[] = {share + counts + bytes + speed + left, share + counts + bytes + left,
                               share + counts + bytes, share + counts, share};
  const size_t shortest = std::min(Columns(archive), kShortestName);
  for (const std::string& tail : tails) {
    size_t others = place.size() + tail.size();
    if (others + shortest <= columns) return place + ShortenMiddle(archive, columns - others) + tail;
  }
  size_t others = place.size() + share.size();
  std::string name = ShortenMiddle(archive, columns > others + kEllipsisColumns ? columns - others : kEllipsisColumns);
  return CutColumns(place + name + share, columns);
}

std::string Redraw(const std::string& text, size_t shownColumns, size_t columns, bool erasesLine) {
  if (erasesLine) return "\r\033[K" + text;
  size_t width = Columns(text);
  // Never past the terminal's width, which would wrap onto the next line.
  size_t cover = std::min(shownColumns, columns);
  std::string bytes = "\r" + text;
  if (cover > width) bytes.append(cover - width, ' ');
  // A wipe leaves the cursor at the start of the line, for what is written next.
  if (text.empty() && cover > 0) bytes += '\r';
  return bytes;
}

ProgressLine::ProgressLine(std::FILE* err, const Terminal& terminal, const std::string& archive, size_t place,
                           size_t batch, uint32_t entries, const convert::ExtractProgress& progress)
    : err_(err), terminal_(terminal), archive_(archive), progress_(progress), started_(Clock::now()) {
  figures_.place = place;
  figures_.batch = batch;
  figures_.entries = entries;
  thread_ = std::thread([this] { Loop(); });
}

ProgressLine::~ProgressLine() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
  std::fputs(Redraw("", shown_, FittingColumns(), terminal_.erasesLine).c_str(), err_);
  std::fflush(err_);
}

size_t ProgressLine::FittingColumns() const {
  // Asked at every redraw, so that the line follows the terminal when it is resized. The last
  // column stays free: some consoles move to the next line as soon as it is written.
  size_t width = terminal_.columns ? terminal_.columns() : 0;
  return width == 0 ? kAnyWidth : width - 1;
}

void ProgressLine::Loop() {
  std::unique_lock<std::mutex> guard(lock_);
  while (!wake_.wait_for(guard, kPeriod, [this] { return done_; })) {
    figures_.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    figures_.entriesDone = progress_.entriesDone.load();
    figures_.bytesDone = progress_.bytesDone.load();
    // After the bytes done: once a byte is done the total is set, and it never falls below them.
    figures_.bytesTotal = progress_.bytesTotal.load();
    size_t columns = FittingColumns();
    std::string text = ProgressText(archive_, figures_, columns);
    std::fputs(Redraw(text, shown_, columns, terminal_.erasesLine).c_str(), err_);
    std::fflush(err_);
    shown_ = Columns(text);
  }
}

}  // namespace cli
