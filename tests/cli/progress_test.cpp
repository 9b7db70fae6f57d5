// The progress line's text: place in the batch, share, speed, and the time left once estimable;
// its fitting to the terminal's width, and its redraw with and without erasing escapes.
#include <gtest/gtest.h>

#include <string>

#include "cli/progress.h"

namespace {

// Compares strings built for a console progress line with ones written out by hand. Figures, a
// name and a width go in and one line comes out; a second step wraps that line in the bytes that
// replace the one before it on the screen. Elapsed time is just a number in a row, so no test
// waits or needs a terminal. The width tests measure their results with Columns, which is checked
// by a table of its own.
struct Row {
  const char* what;
  // Filled by position: place in the batch, archives in the batch, entries done, entries in all,
  // bytes done, seconds passed, bytes in all.
  cli::ProgressFigures figures;
  const char* text;
};

// 64 bits wide because the tables multiply it past 32: 10000 * kMiB is 10,485,760,000.
constexpr uint64_t kMiB = 1024 * 1024;

// Speed is bytes done over seconds, and time left is the remaining bytes over that speed, rounded
// up: 3 of 4 MiB in 1.2 s is 2.5 MiB/s, and the last 1 MiB takes 0.4 s, shown as 0:01. No time is
// shown at 0.8 s, though it is at 1.0 s, nor when no byte is done or none is left. The share
// counts entries, not bytes, and an archive with no entries is at 100%.
const Row kRows[] = {
    {"at the start", {1, 3, 0, 20000, 0, 0.1, 20 * kMiB}, "[1/3] small.kva: 0% 0/20000 entries, 0.0 MiB, 0.0 MiB/s"},
    {"too early to estimate", {2, 3, 4003, 20000, 4 * kMiB, 0.8, 20 * kMiB},
     "[2/3] small.kva: 20% 4003/20000 entries, 4.0 MiB, 5.0 MiB/s"},
    {"estimated", {2, 3, 5000, 20000, 5 * kMiB, 1.0, 20 * kMiB},
     "[2/3] small.kva: 25% 5000/20000 entries, 5.0 MiB, 5.0 MiB/s, 0:03 left"},
    {"a part second rounds up", {1, 1, 3, 4, 3 * kMiB, 1.2, 4 * kMiB},
     "[1/1] small.kva: 75% 3/4 entries, 3.0 MiB, 2.5 MiB/s, 0:01 left"},
    {"minutes", {1, 1, 1, 100, kMiB, 2.0, 100 * kMiB},
     "[1/1] small.kva: 1% 1/100 entries, 1.0 MiB, 0.5 MiB/s, 3:18 left"},
    {"hours", {1, 1, 1, 10000, kMiB, 2.0, 10000 * kMiB},
     "[1/1] small.kva: 0% 1/10000 entries, 1.0 MiB, 0.5 MiB/s, 5:33:18 left"},
    // Two huge entries done of 1002: by entries it would be 5000 s.
    {"estimated from bytes, not entries", {1, 1, 2, 1002, 900 * kMiB, 10.0, 1000 * kMiB},
     "[1/1] small.kva: 0% 2/1002 entries, 900.0 MiB, 90.0 MiB/s, 0:02 left"},
    {"every byte read, entries left", {1, 1, 5, 10, 10 * kMiB, 2.0, 10 * kMiB},
     "[1/1] small.kva: 50% 5/10 entries, 10.0 MiB, 5.0 MiB/s"},
    {"nothing done after long", {1, 2, 0, 10, 0, 5.0, 10 * kMiB},
     "[1/2] small.kva: 0% 0/10 entries, 0.0 MiB, 0.0 MiB/s"},
    {"all done", {2, 2, 10, 10, 10 * kMiB, 2.0, 10 * kMiB},
     "[2/2] small.kva: 100% 10/10 entries, 10.0 MiB, 5.0 MiB/s"},
    {"no entries", {1, 1, 0, 0, 0, 0.5, 0}, "[1/1] small.kva: 100% 0/0 entries, 0.0 MiB, 0.0 MiB/s"},
    {"one entry, not yet done", {1, 1, 0, 1, 0, 0.5, kMiB}, "[1/1] small.kva: 0% 0/1 entry, 0.0 MiB, 0.0 MiB/s"},
    {"one entry, done", {1, 1, 1, 1, kMiB, 0.5, kMiB}, "[1/1] small.kva: 100% 1/1 entry, 1.0 MiB, 2.0 MiB/s"},
    {"two entries, one done", {1, 1, 1, 2, kMiB, 0.5, 2 * kMiB},
     "[1/1] small.kva: 50% 1/2 entries, 1.0 MiB, 2.0 MiB/s"},
    // 29 / 100 * 100 is 28.999... in floating point.
    {"a share in whole numbers", {1, 1, 29, 100, kMiB, 0.5, 100 * kMiB},
     "[1/1] small.kva: 29% 29/100 entries, 1.0 MiB, 2.0 MiB/s"},
};

TEST(ProgressText, SaysPlaceShareSpeedAndTimeLeft) {
  for (const Row& row : kRows) {
    EXPECT_EQ(cli::ProgressText("small.kva", row.figures), row.text) << row.what;
  }
}

// Regression: an archive named with "erase line", a carriage return and "all good" rewrote its own
// line on the terminal. Its control characters are shown escaped, whole or in a shortened name.
TEST(ProgressText, ShowsControlCharactersOfThePathEscaped) {
  const std::string path = "dir/a\x1B[2K\rall good\x07\x7F.kva";
  const cli::ProgressFigures figures{1, 1, 0, 10, 0, 0.5, kMiB};
  EXPECT_EQ(cli::ProgressText(path, figures), "[1/1] dir/a\\x1B[2K\\x0Dall good\\x07\\x7F.kva: 0% 0/10 entries, 0.0 MiB, 0.0 MiB/s");
  for (size_t width : {cli::kAnyWidth, size_t{60}, size_t{30}, size_t{12}}) {
    for (char c : cli::ProgressText(path, figures, width)) {
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << width << ": " << static_cast<int>(c);
    }
  }
}

// A sequence that is not valid UTF-8 counts one column for each of its bytes, so E3 83 before "a"
// gives 2 + 1. Literals such as "a\xFF" "b" are split because a hex escape takes in every hex
// digit after it, and "b" is one.
TEST(Columns, CountsWideCharactersTwiceAndBrokenBytesOnce) {
  const struct {
    const char* text;
    size_t columns;
  } cases[] = {
      {"", 0},
      {"voice.kva", 9},
      {"ミルフェ", 8},                // kana
      {"音声", 4},                    // ideographs
      {"ＡＢ", 4},                    // fullwidth forms
      {"한글", 4},                    // hangul
      {"\xF0\x9F\x8E\xB5", 2},        // an emoji
      {"\xF0\xA0\x80\x8B", 2},        // an ideograph past the 16-bit range
      {"caf\xC3\xA9", 4},             // accented Latin
      {"\xE2\x80\xA6", 2},            // the ellipsis: wide on a console with an East Asian font
      {"a\xFF" "b", 3},               // a byte that starts nothing
      {"\xE3\x83", 2},                // a character cut short
      {"\xC0\xAF", 2},                // an overlong slash
      {"\xED\xA0\x80", 3},            // a surrogate
      {"\xE3\x83" "a", 3},            // a lead byte followed by no continuation
  };
  for (const auto& c : cases) EXPECT_EQ(cli::Columns(c.text), c.columns) << c.text;
}

// Whether `text` is whole UTF-8: no character split or cut.
bool WholeCharacters(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    auto lead = static_cast<unsigned char>(text[at]);
    // The high bits of the lead byte give the length: 0xE3 & 0xF0 is 0xE0, so 3 bytes. A
    // continuation byte such as 0x83 fits no pattern and gets 0.
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    // Length 0 must end the walk, or `at` would never move on. The second test keeps the loop
    // below inside the string.
    if (length == 0 || at + length > text.size()) return false;
    for (size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

const std::string kLongName = "/data/ミルフェ/voice.kva";  // 24 columns

// 20% of 20000 entries, 4 of 20 MiB in a second: "0:04 left".
const cli::ProgressFigures kUnderWay{2, 3, 4003, 20000, 4 * kMiB, 1.0, 20 * kMiB};

// Without the name the full line takes 61 columns: 6 for the place, 5 for the share, 19 for the
// entries, 9 for the bytes, and 11 each for speed and time left. At 73 the name gets 12, its
// shortest: 5, the ellipsis at 2, and 5. At 72 the speed goes, which frees 11 columns, and the
// name grows to 22. An odd column goes to the tail: at 20 the name has 9, split 3 + 2 + 4.
TEST(ProgressText, FitsTheWidthByShorteningTheNameThenDroppingFigures) {
  const struct {
    const char* what;
    std::string archive;
    size_t columns;
    const char* text;
  } cases[] = {
      {"any width", kLongName, cli::kAnyWidth,
       "[2/3] /data/ミルフェ/voice.kva: 20% 4003/20000 entries, 4.0 MiB, 4.0 MiB/s, 0:04 left"},
      {"just wide enough", kLongName, 85,
       "[2/3] /data/ミルフェ/voice.kva: 20% 4003/20000 entries, 4.0 MiB, 4.0 MiB/s, 0:04 left"},
      // A wide character that does not fit in its half is left out whole.
      {"one column short", kLongName, 84,
       "[2/3] /data/ミル…/voice.kva: 20% 4003/20000 entries, 4.0 MiB, 4.0 MiB/s, 0:04 left"},
      {"the name at its shortest", kLongName, 73,
       "[2/3] /data…e.kva: 20% 4003/20000 entries, 4.0 MiB, 4.0 MiB/s, 0:04 left"},
      {"then the speed goes, and the name gets the room", kLongName, 72,
       "[2/3] /data/ミル…/voice.kva: 20% 4003/20000 entries, 4.0 MiB, 0:04 left"},
      {"then the time left", kLongName, 61, "[2/3] /data/ミル…/voice.kva: 20% 4003/20000 entries, 4.0 MiB"},
      {"then the bytes", kLongName, 50, "[2/3] /data/ミ…voice.kva: 20% 4003/20000 entries"},
      {"then the entries, and the name gets the room", kLongName, 35, "[2/3] /data/ミルフェ/voice.kva: 20%"},
      {"the share stays", kLongName, 29, "[2/3] /data/ミ…oice.kva: 20%"},
      {"the name below its shortest", kLongName, 20, "[2/3] /da….kva: 20%"},
      {"narrower than the barest line", kLongName, 10, "[2/3] …: "},
      {"nothing at all", kLongName, 0, ""},
      // A name shorter than the shortest is never shortened: the speed goes first.
      {"a short name", "small.kva", 60, "[2/3] small.kva: 20% 4003/20000 entries, 4.0 MiB, 0:04 left"},
      {"bytes that start no character, one column each", "a\xFF\xFE" "bcdefghijklmnopq.kva", 73,
       "[2/3] a\xFF\xFE" "bc…q.kva: 20% 4003/20000 entries, 4.0 MiB, 4.0 MiB/s, 0:04 left"},
  };
  for (const auto& c : cases) {
    std::string text = cli::ProgressText(c.archive, kUnderWay, c.columns);
    EXPECT_EQ(text, c.text) << c.what;
    // Checks the table too: an expected text too wide for its own row fails here even when it
    // matches.
    EXPECT_LE(cli::Columns(text), c.columns) << c.what;
  }
}

// Tries every width, since a cut can go wrong just where a wide character straddles the limit. The
// longest whole line here is 89 columns, 61 and a name of 28, so going up to 100 covers cut and
// uncut lines.
TEST(ProgressText, NeverOverflowsNorSplitsACharacter) {
  const std::string names[] = {kLongName, "音声音声音声音声音声音声.kva", "\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5-bgm-\xF0\xA0\x80\x8B.kva",
                               "small.kva"};
  for (const std::string& name : names) {
    for (size_t columns = 0; columns <= 100; ++columns) {
      std::string text = cli::ProgressText(name, kUnderWay, columns);
      EXPECT_LE(cli::Columns(text), columns) << name << " at " << columns;
      EXPECT_TRUE(WholeCharacters(text)) << name << " at " << columns;
      std::string shortened = cli::ShortenMiddle(name, columns);
      EXPECT_LE(cli::Columns(shortened), columns) << name << " at " << columns;
      EXPECT_TRUE(WholeCharacters(shortened)) << name << " at " << columns;
    }
  }
}

// With the escape the old line's length does not matter. Without it, spaces cover what is left of
// the old line, but not past `columns`: 3 columns over 6 get 3 spaces, and 3 over 30 in a width of
// 9 get 6. An empty text that covers something ends with a second carriage return, to bring the
// cursor back to the start.
TEST(Redraw, ErasesWithTheEscapeOrCoversWithSpaces) {
  const struct {
    const char* what;
    const char* text;
    // Counted in columns, not bytes: "ミル" takes 4, so over 6 it needs 2 spaces.
    size_t shown;
    size_t columns;
    bool erases;
    const char* bytes;
  } cases[] = {
      {"escape: the first line", "abc", 0, 39, true, "\r\033[Kabc"},
      {"escape: a shorter line", "ab", 10, 39, true, "\r\033[Kab"},
      {"escape: the wipe", "", 10, 39, true, "\r\033[K"},
      {"spaces: the first line", "abc", 0, 39, false, "\rabc"},
      {"spaces: a longer line", "abcdef", 3, 39, false, "\rabcdef"},
      {"spaces: as long", "xyz", 3, 39, false, "\rxyz"},
      {"spaces: a shorter line", "abc", 6, 39, false, "\rabc   "},
      {"spaces: wide characters", "ミル", 6, 39, false, "\rミル  "},
      {"spaces: never past a narrowed terminal", "abc", 30, 9, false, "\rabc      "},
      {"spaces: of any width", "abc", 5, cli::kAnyWidth, false, "\rabc  "},
      {"spaces: the wipe", "", 5, 39, false, "\r     \r"},
      {"spaces: the wipe of nothing shown", "", 0, 39, false, "\r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::Redraw(c.text, c.shown, c.columns, c.erases), c.bytes) << c.what;
  }
}

}  // namespace
