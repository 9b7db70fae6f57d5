// The page's module, built natively: what it answers so that the Worker sends nothing back to it.
// mw_constants gives the kind names in the order the kind column counts in, every rejection an open
// gives, the limits and the waveform's bound; mw_open says which rows a save of every entry
// writes, as the save's own plan does; mw_plan gives each file's name key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/entry_info.h"
#include "module/module.h"
#include "platform/names.h"
#include "tests/support/archive_builder.h"
#include "tests/support/module_answers.h"
#include "tests/support/scratch.h"

namespace {

using testkit::AnswerText;
using testkit::HandleOf;

// The items of the array under `key` (the first one of that key in the text): strings
// unquoted, numbers as written. The module writes no escape but \" , \\ and \u00XX, and these
// tests' names hold none.
std::vector<std::string> ArrayOf(const std::string& json, const std::string& key) {
  std::vector<std::string> items;
  size_t at = json.find("\"" + key + "\":[");
  // A missing array is a failure of its own, while an empty one gives no items and no failure.
  // Callers that expect nothing still prove that the key is there.
  if (at == std::string::npos) {
    ADD_FAILURE() << "no array " << key << " in " << json.substr(0, 400);
    return items;
  }
  // Steps over the key and the four characters around it: two quotes, the colon and the bracket.
  // For "kind":[0,1] that is 4 + 4 = 8, which lands on the 0.
  at += key.size() + 4;
  while (at < json.size() && json[at] != ']') {
    if (json[at] == ',') ++at;
    if (json[at] == '"') {
      // The next quote ends the item, so a name with an escaped quote would be cut short here.
      size_t end = json.find('"', at + 1);
      items.push_back(json.substr(at + 1, end - at - 1));
      at = end + 1;
    } else {
      // A number runs up to the next comma or the closing bracket. Neither is consumed: the loop's
      // test needs the bracket to stop, and the comma is skipped on the next round.
      size_t end = json.find_first_of(",]", at);
      items.push_back(json.substr(at, end - at));
      at = end;
    }
  }
  return items;
}

int NumberAfter(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\":");
  EXPECT_NE(at, std::string::npos) << key << " in " << json;
  // The 3 covers the two quotes and the colon. std::stoi stops at the first character that is no
  // digit, so the text after the number does no harm. A missing key gives -1, which the caller's
  // check for a value above 0 turns into a stop.
  return at == std::string::npos ? -1 : std::stoi(json.substr(at + key.size() + 3));
}

TEST(ModuleConstants, NameTheKindsInTheOrderOfTheKindColumn) {
  const std::string constants = AnswerText(mw_constants());
  std::vector<std::string> kinds;
  for (convert::EntryKind kind : {convert::EntryKind::kSound, convert::EntryKind::kOther, convert::EntryKind::kShort,
                                  convert::EntryKind::kUnreadable, convert::EntryKind::kDamaged}) {
    // Before each push, kinds.size() is the place the name will take. The enum's values must
    // therefore run 0, 1, 2, 3, 4 in the listed order, or a number in the kind column would pick
    // another kind's name.
    ASSERT_EQ(static_cast<size_t>(kind), kinds.size());
    kinds.push_back(convert::EntryKindName(kind));
  }
  EXPECT_EQ(ArrayOf(constants, "kinds"), kinds);
  EXPECT_NE(constants.find("\"limits\":{\"entries\":1000000,\"indexBytes\":67108864}"), std::string::npos) << constants;
  EXPECT_EQ(AnswerText(mw_constants()), constants) << "the same in every call";
}

TEST(ModuleConstants, TheKindColumnCountsInTheirNames) {
  testkit::ScratchFolder scratch;
  testkit::ArchiveLayout layout;
  // A sound, a text, a sound tagged so but shorter than its header, and data past the file's end.
  testkit::Bytes cut = testkit::SoundEntryData(testkit::PatternBytes(8, 1));
  // 20 bytes keep the tag that marks a sound but not the whole header, which makes the entry short
  // rather than other.
  cut.resize(20);
  layout.entries = {{"a.snd", testkit::SoundEntryData(testkit::PatternBytes(8, 1))},
                    {"b.txt", {'t', 'e', 'x', 't'}},
                    {"c.snd", cut},
                    {"d.snd", {}, 1 << 20, 64}};
  const std::string path = scratch.path() + "/kinds.kva";
  testkit::WriteBytes(path, testkit::BuildArchive(layout));
  const std::string opened = AnswerText(mw_open(path.c_str()));
  const std::vector<std::string> names = ArrayOf(AnswerText(mw_constants()), "kinds");
  std::vector<std::string> shown;
  // The column holds numbers, each an index into the names: 0, 1, 2 and 4 here give sound, other,
  // short and damaged. at() throws on a number beyond the list, so an unnamed kind fails the test
  // instead of reading past the end.
  for (const std::string& kind : ArrayOf(opened, "kind")) shown.push_back(names.at(std::stoul(kind)));
  EXPECT_EQ(shown, (std::vector<std::string>{"sound", "other", "short", "damaged"})) << opened;
  mw_close(HandleOf(opened));
}

TEST(ModuleConstants, ListEveryRejectionAnOpenGives) {
  testkit::ScratchFolder scratch;
  testkit::ArchiveLayout bad;
  bad.badSignature = true;
  const struct {
    const char* label;
    // An empty name leaves the path at missing.kva, which is not written, so the open finds
    // nothing there.
    std::string file;  // "" for no file at all
    testkit::Bytes bytes;
    const char* rejection;
  } cases[] = {
      {"no file", "", {}, "open"},
      {"a file shorter than a header", "short.kva", {'K', 'V'}, "short"},
      {"another signature", "other.kva", testkit::BuildArchive(bad), "signature"},
  };
  const std::vector<std::string> rejections = ArrayOf(AnswerText(mw_constants()), "rejections");
  // No case below opens a file that breaks a limit, so this rejection is only looked up in the
  // list.
  EXPECT_NE(std::find(rejections.begin(), rejections.end(), "limit"), rejections.end());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = scratch.path() + "/" + (c.file.empty() ? "missing.kva" : c.file);
    if (!c.file.empty()) testkit::WriteBytes(path, c.bytes);
    const std::string opened = AnswerText(mw_open(path.c_str()));
    // The quotes on both sides make the match exact: a longer word that merely begins with the
    // expected one does not pass.
    EXPECT_NE(opened.find(std::string("\"rejection\":\"") + c.rejection + "\""), std::string::npos) << opened;
    EXPECT_NE(std::find(rejections.begin(), rejections.end(), c.rejection), rejections.end());
  }
}

TEST(ModuleConstants, TheMostColumnsAreThoseThePeaksDraw) {
  testkit::ScratchFolder scratch;
  const std::string path = scratch.path() + "/one.kva";
  testkit::WriteBytes(path, testkit::SoundArchive({"one.snd"}));
  const int handle = HandleOf(AnswerText(mw_open(path.c_str())));
  ASSERT_GT(handle, 0);
  const int most = NumberAfter(AnswerText(mw_constants()), "mostColumns");
  ASSERT_GT(most, 0);
  // The bound is tested from both sides: the stated number of columns is drawn, and one more gives
  // nullptr.
  char* drawn = mw_peaks(handle, 0, static_cast<uint32_t>(most));
  EXPECT_NE(drawn, nullptr);
  mw_free(drawn);
  EXPECT_EQ(mw_peaks(handle, 0, static_cast<uint32_t>(most) + 1), nullptr);
  mw_close(handle);
}

// What an entry of a test archive is made of, not what the module reports; ArchiveOf turns each
// into data.
enum class Kind { kSound, kText, kDamaged };

struct Entry {
  const char* name;
  Kind kind;
};

testkit::Bytes ArchiveOf(const std::vector<Entry>& entries) {
  testkit::ArchiveLayout layout;
  uint32_t seed = 1;
  for (const Entry& entry : entries) {
    if (entry.kind == Kind::kSound) {
      // The seed rises with each sound, so sounds of the same name still differ in their samples.
      layout.entries.push_back({entry.name, testkit::SoundEntryData(testkit::PatternBytes(16, seed++))});
    } else if (entry.kind == Kind::kText) {
      layout.entries.push_back({entry.name, {'t', 'e', 'x', 't'}});
    } else {
      // No data is stored, but the entry claims 64 bytes at 1,048,576, beyond the end of these
      // small archives.
      layout.entries.push_back({entry.name, {}, 1 << 20, 64});
    }
  }
  return testkit::BuildArchive(layout);
}

// Whether two files of these names are one file where the module runs (in the browser, as on
// Windows, whatever their case).
std::string OneFile(const char* a, const char* b) {
  // The answer is the mark expected for the earlier of two sounds: "0" when the later one takes
  // its file, "1" when both are written.
  return platform::FileNameKey(a) == platform::FileNameKey(b) ? "0" : "1";
}

TEST(ModuleOpen, SaysWhichRowsASaveOfEveryEntryWrites) {
  testkit::ScratchFolder scratch;
  // The last sound of a file name is the one written. In a, b, a, b, a the last b is row 3 and the
  // last a is row 4, which gives 0, 0, 0, 1, 1. A later text or damaged entry gives no file, so
  // the sound before it keeps its "1".
  const struct {
    const char* label;
    std::vector<Entry> entries;
    std::vector<std::string> written;
  } cases[] = {
      {"names of their own", {{"a.snd", Kind::kSound}, {"b.snd", Kind::kSound}}, {"1", "1"}},
      {"a later sound of the same name", {{"a.snd", Kind::kSound}, {"x", Kind::kText}, {"a.snd", Kind::kSound}},
       {"0", "0", "1"}},
      {"names taken by turns", {{"a.snd", Kind::kSound}, {"b.snd", Kind::kSound}, {"a.snd", Kind::kSound},
                                {"b.snd", Kind::kSound}, {"a.snd", Kind::kSound}},
       {"0", "0", "0", "1", "1"}},
      {"names one file in another case", {{"A.snd", Kind::kSound}, {"a.snd", Kind::kSound}},
       {OneFile("A.wav", "a.wav"), "1"}},
      {"a later entry of the name that is no sound", {{"a.snd", Kind::kSound}, {"a.snd", Kind::kText}}, {"1", "0"}},
      {"a later damaged entry of the name", {{"a.snd", Kind::kSound}, {"a.snd", Kind::kDamaged}}, {"1", "0"}},
      {"no sound", {{"readme.txt", Kind::kText}}, {"0"}},
      {"no entry", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = scratch.path() + "/written.kva";
    testkit::WriteBytes(path, ArchiveOf(c.entries));
    const std::string opened = AnswerText(mw_open(path.c_str()));
    const int handle = HandleOf(opened);
    ASSERT_GT(handle, 0) << opened;
    const std::vector<std::string> written = ArrayOf(opened, "written");
    EXPECT_EQ(written, c.written) << opened;
    // The same rows as the save's own plan of every entry.
    const std::vector<std::string> planned = ArrayOf(AnswerText(mw_plan(handle, nullptr, 0, 1)), "entry");
    // Turns the marks into row numbers, so 0, 0, 0, 1, 1 becomes 3, 4. The comparison also fixes
    // the order: the plan must list its entries from the lowest row up.
    std::vector<std::string> rows;
    for (size_t n = 0; n < written.size(); ++n) {
      if (written[n] == "1") rows.push_back(std::to_string(n));
    }
    EXPECT_EQ(rows, planned);
    mw_close(handle);
  }
}

TEST(ModuleOpen, ARefusedFileHasNoRows) {
  testkit::ScratchFolder scratch;
  const std::string path = scratch.path() + "/short.kva";
  testkit::WriteBytes(path, {'K'});
  const std::string opened = AnswerText(mw_open(path.c_str()));
  // Handle 0 means that nothing was opened, so there is nothing to close.
  EXPECT_EQ(HandleOf(opened), 0);
  EXPECT_TRUE(ArrayOf(opened, "written").empty()) << opened;
}

TEST(ModulePlan, GivesTheNameKeyOfEachFile) {
  testkit::ScratchFolder scratch;
  const std::string path = scratch.path() + "/keys.kva";
  // "\x83\x7B\x83\x43\x83\x58" is ボイス in CP932.
  testkit::WriteBytes(path, testkit::SoundArchive({"Se01.snd", "\x83\x7B\x83\x43\x83\x58.snd", "CON.snd", "b"}));
  const int handle = HandleOf(AnswerText(mw_open(path.c_str())));
  ASSERT_GT(handle, 0);
  // Picked out of order and fewer than all, so the answer's columns must follow the selection and
  // not the whole archive.
  const std::vector<uint32_t> some = {3, 1};
  const struct {
    const char* label;
    const std::vector<uint32_t>* selection;
    size_t files;
  } cases[] = {{"every entry", nullptr, 4}, {"a selection", &some, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The last argument asks for every entry, with no list and a count of 0. With a list it is 0,
    // and the pointer and count name the entries.
    const std::string plan = AnswerText(mw_plan(handle, c.selection ? c.selection->data() : nullptr,
                                          c.selection ? static_cast<uint32_t>(c.selection->size()) : 0,
                                          c.selection ? 0 : 1));
    const std::vector<std::string> files = ArrayOf(plan, "file");
    const std::vector<std::string> keys = ArrayOf(plan, "key");
    ASSERT_EQ(files.size(), c.files) << plan;
    ASSERT_EQ(keys.size(), files.size()) << plan;
    // The key is worked out from the file name in the answer, not from the entry's name. The check
    // thus holds whether CON.snd becomes _CON.wav, as on Windows, or CON.wav, and in whatever
    // order the files come.
    for (size_t n = 0; n < files.size(); ++n) EXPECT_EQ(keys[n], platform::FileNameKey(files[n])) << files[n];
  }
  mw_close(handle);
}

}  // namespace

TEST(ModuleOpen, GivesTheEntrysOwnNameWhereTheRowShowsItsFiles) {
  testkit::ScratchFolder scratch;
  const std::string path = scratch.path() + "/own.kva";
  testkit::WriteBytes(path, ArchiveOf({{"v_ch07_0123.ogg", Kind::kSound}, {"readme.txt", Kind::kText},
                                       {"same.wav", Kind::kSound}, {"gone.snd", Kind::kDamaged}}));
  const std::string opened = AnswerText(mw_open(path.c_str()));
  ASSERT_GT(HandleOf(opened), 0) << opened;
  // A sound's row shows the file it would be saved as, so .ogg turns into .wav. The text and the
  // damaged entry give no file and keep their own names. same.wav is a sound whose file has the
  // very same name, so its own column stays empty below.
  EXPECT_EQ(ArrayOf(opened, "name"), (std::vector<std::string>{"v_ch07_0123.wav", "readme.txt", "same.wav", "gone.snd"}));
  // Only the first shows another name than its own.
  EXPECT_EQ(ArrayOf(opened, "own"), (std::vector<std::string>{"v_ch07_0123.ogg", "", "", ""})) << opened;
  mw_close(HandleOf(opened));
}
