// The folders of one batch: a later archive never writes into a folder an earlier one holds.
#include "convert/batch_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/name_key.h"

namespace {

// Gives the archives of a batch, in order, to one BatchFolders and compares the folder names it
// hands out with a table. Each claim depends on those before it, so the order within a row is part
// of the case. What counts as the same folder differs by system, hence the rows under _WIN32.
struct Case {
  const char* label;
  std::vector<std::string> archives;
  std::vector<std::string> folders;
};

const Case kCases[] = {
    {"distinct_names_keep_theirs", {"a/voice.kva", "a/se.kva"}, {"voice", "se"}},
    {"one_name_from_two_folders", {"a/voice.kva", "b/voice.kva", "c/voice.kva"}, {"voice", "voice (2)", "voice (3)"}},
    {"natural_name_taken_by_a_numbered", {"a/v.kva", "b/v.kva", "c/v (2).kva"}, {"v", "v (2)", "v (2) (2)"}},
    {"numbered_name_given_first", {"a/v (2).kva", "b/v.kva", "c/v.kva"}, {"v (2)", "v", "v (3)"}},
    {"numbered_taken_before_second",
     {"a/voice.kva", "b/voice (2).kva", "c/voice.kva", "d/Voice (3).kva", "e/VOICE.kva"},
     {"voice", "voice (2)", "voice (3)", "Voice (3) (2)", "VOICE (4)"}},
    {"the_root_twice", {"a/.kva", "b/.kva"}, {"", "(2)"}},
    {"the_root_numbered_name_taken", {"a/(2).kva", "b/.kva", "c/.kva"}, {"(2)", "", "(3)"}},
    {"parent_name_and_two_underscores", {"a/...kva", "b/__.kva"}, {"__", "__ (2)"}},
    // Regression: on Linux "..kva" wrote into the output root beside ".kva", its files replacing.
    {"regression_dot_name_in_root", {"a/.kva", "b/..kva"}, {"", "_"}},
    {"dots_and_underscores_apart",
     {"a/.kva", "b/..kva", "c/...kva", "d/_.kva", "e/__.kva", "f/..kva", "g/.kva"},
     {"", "_", "__", "_ (2)", "__ (2)", "_ (3)", "(2)"}},
    {"case_is_one_folder", {"a/Voice.kva", "b/voice.kva", "c/VOICE.kva"},
     {"Voice", "voice (2)", "VOICE (3)"}},
    // é composed and as e with U+0301; ボイス composed and as ホ with U+3099.
    {"nfc_and_nfd_are_one_folder", {"a/\xC3\xA9.kva", "b/e\xCC\x81.kva"}, {"\xC3\xA9", "e\xCC\x81 (2)"}},
    {"kana_composed_and_decomposed",
     {"a/\xE3\x83\x9C\xE3\x82\xA4\xE3\x82\xB9.kva", "b/\xE3\x83\x9B\xE3\x82\x99\xE3\x82\xA4\xE3\x82\xB9.kva"},
     {"\xE3\x83\x9C\xE3\x82\xA4\xE3\x82\xB9", "\xE3\x83\x9B\xE3\x82\x99\xE3\x82\xA4\xE3\x82\xB9 (2)"}},
    {"case_and_form_at_once", {"a/E\xCC\x81t\xC3\xA9.kva", "b/\xC3\xA9t\xC3\xA9.kva"},
     {"E\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9 (2)"}},
    {"kana_has_no_case", {"a/\xE3\x81\x82.kva", "b/\xE3\x82\xA2.kva"}, {"\xE3\x81\x82", "\xE3\x82\xA2"}},
#ifdef _WIN32
    {"a_trailing_dot_is_one_folder_with_the_underscore", {"a\\v..kva", "b\\v_.kva"}, {"v_", "v_ (2)"}},
    {"a_question_mark_is_one_folder_with_the_underscore", {"a\\a?.kva", "b\\a_.kva", "c\\A?.kva"},
     {"a_", "a_ (2)", "A_ (3)"}},
#else
    {"marks_and_dots_apart_here", {"a/a?.kva", "b/a_.kva", "c/v..kva", "d/v_.kva"},
     {"a?", "a_", "v.", "v_"}},
#endif
};

// A case prints as its name, in test output and failure messages alike.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class BatchFolderNames : public ::testing::TestWithParam<Case> {};

TEST_P(BatchFolderNames, OneFolderPerArchive) {
  // One object for the whole row, because it must remember the names already claimed.
  convert::BatchFolders batch;
  std::vector<std::string> folders;
  for (const std::string& archive : GetParam().archives) folders.push_back(batch.Claim(archive));
  EXPECT_EQ(folders, GetParam().folders);
}

INSTANTIATE_TEST_SUITE_P(Table, BatchFolderNames, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

// A large batch of one name, with numbered names of it given first, in the middle and in other
// case: every archive gets a folder of its own, the next free number in batch order.
TEST(BatchFolders, TwentyThousandArchivesOfOneName) {
  convert::BatchFolders batch;
  std::vector<std::string> got;
  std::vector<std::string> want;
  std::unordered_set<std::string> held;
  auto claim = [&](const std::string& archive) { got.push_back(batch.Claim(archive)); };
  claim("n/voice (7).kva");
  held.insert("voice (7)");
  want.push_back("voice (7)");
  unsigned next = 2;
  for (unsigned n = 0; n < 20000; ++n) {
    if (n == 10000) {
      claim("n/VOICE (10005).kva");
      held.insert("voice (10005)");
      want.push_back("VOICE (10005)");
    }
    claim(n % 2 ? "a/voice.kva" : "b/Voice.kva");
    std::string plain = n % 2 ? "voice" : "Voice";
    if (n == 0) {
      want.push_back(plain);
      continue;
    }
    while (held.count("voice (" + std::to_string(next) + ")")) ++next;
    want.push_back(plain + " (" + std::to_string(next++) + ")");
  }
  ASSERT_EQ(got, want);
  std::unordered_set<std::string> keys;
  for (const std::string& folder : got) EXPECT_TRUE(keys.insert(platform::ClaimKey(folder)).second) << folder;
  EXPECT_EQ(keys.size(), 20002u);
}

}  // namespace
