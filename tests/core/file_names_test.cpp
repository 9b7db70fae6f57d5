// File names fitted to what a file system holds: the length in bytes (Linux, the page) and in
// UTF-16 units (Windows), the cut on a character boundary, and the names of a whole archive where
// cut names meet each other or a name that fits. Both systems' rules are checked in every build.
#include "convert/file_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/names.h"
#include "tests/support/archive_builder.h"
#include "tests/support/memory_file.h"

namespace {

using convert::kLinuxNameLimit;
using convert::kWindowsNameLimit;
using convert::NameLimit;

std::string Times(size_t count, const std::string& text) {
  std::string all;
  for (size_t n = 0; n < count; ++n) all += text;
  return all;
}

const std::string kA = "\xE3\x81\x82";        // あ: 3 bytes, 1 unit
const std::string kOn = "\xE9\x9F\xB3";       // 音: 3 bytes, 1 unit
const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600: 4 bytes, a surrogate pair

TEST(NameLength, CountsBytesOrUtf16Units) {
  const std::string mixed = "a" + kA + kGrin;
  EXPECT_EQ(convert::NameLength(mixed, kLinuxNameLimit), 8u);
  EXPECT_EQ(convert::NameLength(mixed, kWindowsNameLimit), 4u);
  // A byte that starts no character is one of each.
  EXPECT_EQ(convert::NameLength("a\xFF\x80", kLinuxNameLimit), 3u);
  EXPECT_EQ(convert::NameLength("a\xFF\x80", kWindowsNameLimit), 3u);
  EXPECT_EQ(convert::NameLength("", kWindowsNameLimit), 0u);
}

struct FitCase {
  const char* label;
  std::string stem;
  std::string tail;
  NameLimit limit;
  std::string fitted;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.label; }

class FitName : public testing::TestWithParam<FitCase> {};

TEST_P(FitName, CutsWholeCharacters) {
  const FitCase& c = GetParam();
  std::string fitted = convert::FitName(c.stem, c.tail, c.limit);
  EXPECT_EQ(fitted, c.fitted);
  EXPECT_LE(convert::NameLength(fitted, c.limit), c.limit.most);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FitName,
    testing::Values(
        FitCase{"FitsAsItIs", "se01", ".wav", kLinuxNameLimit, "se01.wav"},
        FitCase{"ExactlyTheLimitInBytes", std::string(251, 'a'), ".wav", kLinuxNameLimit, std::string(251, 'a') + ".wav"},
        FitCase{"OneByteOver", std::string(252, 'a'), ".wav", kLinuxNameLimit, std::string(251, 'a') + ".wav"},
        // 300 kana: 900 bytes, 300 units.
        FitCase{"KanaInBytes", Times(300, kA), ".wav", kLinuxNameLimit, Times(83, kA) + ".wav"},
        FitCase{"KanaInUnits", Times(300, kA), ".wav", kWindowsNameLimit, Times(251, kA) + ".wav"},
        // 90 kanji are 270 bytes but 90 units: too long for Linux, not for Windows.
        FitCase{"NinetyKanjiInBytes", Times(90, kOn), ".wav", kLinuxNameLimit, Times(83, kOn) + ".wav"},
        FitCase{"NinetyKanjiInUnits", Times(90, kOn), ".wav", kWindowsNameLimit, Times(90, kOn) + ".wav"},
        // A three-byte character that would pass the limit by one or two bytes is left out whole.
        FitCase{"ThreeByteCharacterAtTheCut", std::string(250, 'a') + kA + "b", ".wav", kLinuxNameLimit,
                std::string(250, 'a') + ".wav"},
        FitCase{"ThreeByteCharacterEndingAtTheLimit", std::string(248, 'a') + kA + "b", ".wav", kLinuxNameLimit,
                std::string(248, 'a') + kA + ".wav"},
        // A four-byte character: whole or not at all in bytes; in units, its surrogate pair is never split.
        FitCase{"FourByteCharacterAtTheCut", std::string(249, 'a') + kGrin, ".wav", kLinuxNameLimit,
                std::string(249, 'a') + ".wav"},
        FitCase{"FourByteCharacterEndingAtTheLimit", std::string(247, 'a') + kGrin + "b", ".wav", kLinuxNameLimit,
                std::string(247, 'a') + kGrin + ".wav"},
        FitCase{"SurrogatePairAtTheCut", std::string(250, 'a') + kGrin + "b", ".wav", kWindowsNameLimit,
                std::string(250, 'a') + ".wav"},
        FitCase{"SurrogatePairEndingAtTheLimit", std::string(249, 'a') + kGrin + "b", ".wav", kWindowsNameLimit,
                std::string(249, 'a') + kGrin + ".wav"},
        FitCase{"SurrogatePairsAllTheWay", Times(200, kGrin), ".wav", kWindowsNameLimit, Times(125, kGrin) + ".wav"},
        FitCase{"SurrogatePairsAllTheWayInBytes", Times(200, kGrin), ".wav", kLinuxNameLimit, Times(62, kGrin) + ".wav"},
        // A number takes its room from the stem, not from the extension.
        FitCase{"NumberInBytes", Times(90, kOn), " (2).wav", kLinuxNameLimit, Times(82, kOn) + " (2).wav"},
        FitCase{"NumberInUnits", Times(300, kA), " (12).wav", kWindowsNameLimit, Times(246, kA) + " (12).wav"},
        FitCase{"BrokenBytesCountOneEach", std::string(300, '\xFF'), ".wav", kWindowsNameLimit,
                std::string(251, '\xFF') + ".wav"}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.label); });

// The file names an archive of entries named `names` (CP932) gives, under `limit`.
struct Named {
  std::vector<std::optional<std::string>> files;
  std::vector<bool> shortened;
};

Named NamesOf(const std::vector<std::string>& names, NameLimit limit) {
  testkit::ArchiveLayout layout;
  for (const std::string& name : names) layout.entries.push_back({name, testkit::SoundEntryData(testkit::PatternBytes(4, 1))});
  testkit::MemoryFile file(testkit::BuildArchive(layout));
  convert::ArchiveTable table = convert::ReadArchiveTable(file);
  EXPECT_EQ(table.entries.size(), names.size());
  convert::EntryFileNames fitted(table, limit);
  Named named;
  for (uint32_t n = 0; n < table.entries.size(); ++n) {
    named.files.push_back(fitted.Of(n));
    named.shortened.push_back(fitted.Shortened(n));
  }
  return named;
}

const std::string kOnCp932 = "\x89\xB9";  // 音

struct ArchiveCase {
  const char* label;
  std::vector<std::string> names;  // CP932
  NameLimit limit;
  std::vector<std::optional<std::string>> files;
  std::vector<bool> shortened;
};

void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.label; }

class EntryFileNames : public testing::TestWithParam<ArchiveCase> {};

TEST_P(EntryFileNames, AreFitted) {
  const ArchiveCase& c = GetParam();
  Named named = NamesOf(c.names, c.limit);
  EXPECT_EQ(named.files, c.files);
  EXPECT_EQ(named.shortened, c.shortened);
  for (const std::optional<std::string>& file : named.files) {
    if (file) {
      EXPECT_LE(convert::NameLength(*file, c.limit), c.limit.most) << *file;
    }
  }
}

const std::string kLongA = std::string(300, 'a');

INSTANTIATE_TEST_SUITE_P(
    Archives, EntryFileNames,
    testing::Values(
        ArchiveCase{"ShortNamesAreKept", {"se01.snd", "a/b", "bgm"}, kLinuxNameLimit,
                    {"se01.wav", std::nullopt, "bgm.wav"}, {false, false, false}},
        ArchiveCase{"NinetyKanjiOnLinux", {"a", Times(90, kOnCp932) + ".snd", "b"}, kLinuxNameLimit,
                    {"a.wav", Times(83, kOn) + ".wav", "b.wav"}, {false, true, false}},
        ArchiveCase{"NinetyKanjiOnWindows", {"a", Times(90, kOnCp932) + ".snd", "b"}, kWindowsNameLimit,
                    {"a.wav", Times(90, kOn) + ".wav", "b.wav"}, {false, false, false}},
        ArchiveCase{"ThreeHundredKanjiOnWindows", {Times(300, kOnCp932)}, kWindowsNameLimit,
                    {Times(251, kOn) + ".wav"}, {true}},
        // Two names that differ only past the cut: the later gets " (2)", a third " (3)".
        ArchiveCase{"CutNamesMeetOnLinux",
                    {Times(90, kOnCp932) + "x", "b", Times(90, kOnCp932) + "y", Times(90, kOnCp932) + "z"},
                    kLinuxNameLimit,
                    {Times(83, kOn) + ".wav", "b.wav", Times(82, kOn) + " (2).wav", Times(82, kOn) + " (3).wav"},
                    {true, false, true, true}},
        ArchiveCase{"CutNamesMeetOnWindows", {Times(260, kOnCp932) + "x", Times(260, kOnCp932) + "y"},
                    kWindowsNameLimit, {Times(251, kOn) + ".wav", Times(247, kOn) + " (2).wav"}, {true, true}},
        // A cut name never takes a name that fits, even one later in the archive.
        ArchiveCase{"ANameThatFitsKeepsItsName", {kLongA, std::string(251, 'a'), std::string(247, 'a') + " (2)"},
                    kLinuxNameLimit,
                    {std::string(247, 'a') + " (3).wav", std::string(251, 'a') + ".wav",
                     std::string(247, 'a') + " (2).wav"},
                    {true, false, false}},
        // The numbers go on past a name that fits.
        ArchiveCase{"NumbersPassOverANameThatFits",
                    {kLongA + "1", kLongA + "2", std::string(247, 'a') + " (3)", kLongA + "3"}, kLinuxNameLimit,
                    {std::string(251, 'a') + ".wav", std::string(247, 'a') + " (2).wav",
                     std::string(247, 'a') + " (3).wav", std::string(247, 'a') + " (4).wav"},
                    {true, true, false, true}},
        // One name twice is one file: both entries get its cut name, and the later sound is written.
        ArchiveCase{"OneLongNameTwice", {kLongA + ".x", "b", kLongA + ".y"}, kLinuxNameLimit,
                    {std::string(251, 'a') + ".wav", "b.wav", std::string(251, 'a') + ".wav"}, {true, false, true}}),
    [](const testing::TestParamInfo<ArchiveCase>& info) { return std::string(info.param.label); });

// Names the system takes for one file are one file when cut as well; names it tells apart keep
// cut names of their own, numbered only when the cuts meet.
TEST(EntryFileNamesByKey, NamesOfOneKeyShareTheirCutName) {
  const std::string upper = std::string(300, 'A'), lower = std::string(300, 'a');
  Named named = NamesOf({upper, lower}, kLinuxNameLimit);
  ASSERT_EQ(named.files.size(), 2u);
  EXPECT_EQ(named.files[0], std::string(251, 'A') + ".wav");
  if (platform::FileNameKey(upper + ".wav") == platform::FileNameKey(lower + ".wav")) {
    EXPECT_EQ(named.files[1], named.files[0]);
  } else if (platform::FileNameKey(std::string(251, 'A')) == platform::FileNameKey(std::string(251, 'a'))) {
    EXPECT_EQ(named.files[1], std::string(247, 'a') + " (2).wav");
  } else {
    EXPECT_EQ(named.files[1], std::string(251, 'a') + ".wav");
  }
}

// Many names cut alike, with names that fit among the numbered ones: every name is its own and
// within the limit. (How long this takes is the benchmark's business, not the test's.)
TEST(EntryFileNamesByKey, ManyNamesCutAlikeAreEachNumberedOnce) {
  std::vector<std::string> names;
  for (int n = 0; n < 3000; ++n) names.push_back(kLongA + std::to_string(n));
  names.push_back(std::string(246, 'a') + " (10)");
  names.push_back(std::string(244, 'a') + " (2999)");
  Named named = NamesOf(names, kLinuxNameLimit);
  std::set<std::string> seen;
  for (size_t n = 0; n < named.files.size(); ++n) {
    ASSERT_TRUE(named.files[n].has_value()) << n;
    EXPECT_TRUE(seen.insert(*named.files[n]).second) << n << ": " << *named.files[n];
    EXPECT_LE(convert::NameLength(*named.files[n], kLinuxNameLimit), 255u) << n;
  }
  EXPECT_EQ(named.files[1], std::string(247, 'a') + " (2).wav");
  EXPECT_EQ(named.files[9], std::string(246, 'a') + " (11).wav");
  // 2..9, then 11 onwards past the name that fits, 2999 passed over as well.
  EXPECT_EQ(named.files[2999], std::string(244, 'a') + " (3002).wav");
}

}  // namespace
