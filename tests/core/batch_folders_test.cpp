// The folders of one batch: a later archive never writes into a folder an earlier one holds.
#include "convert/batch_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives the archives of a batch, in order, to one BatchFolders and compares the folder names it
// hands out with a table. Each claim depends on those before it, so the order within a row is part
// of the case. What counts as the same folder differs by system, hence the rows under _WIN32.
struct Case {
  const char* label;
  std::vector<std::string> archives;
  std::vector<std::string> folders;
};

// A taken name gets the first free number from 2 up: after "v (2)" and "v", another "v" becomes "v
// (3)". The number goes after the whole name, even one that already ends in a number, so a second
// "v (2)" becomes "v (2) (2)". An empty name gets "(2)" with no space before it.
const Case kCases[] = {
    {"distinct_names_keep_theirs", {"a/voice.kva", "a/se.kva"}, {"voice", "se"}},
    {"one_name_from_two_folders", {"a/voice.kva", "b/voice.kva", "c/voice.kva"}, {"voice", "voice (2)", "voice (3)"}},
    {"natural_name_taken_by_a_numbered", {"a/v.kva", "b/v.kva", "c/v (2).kva"}, {"v", "v (2)", "v (2) (2)"}},
    {"numbered_name_given_first", {"a/v (2).kva", "b/v.kva", "c/v.kva"}, {"v (2)", "v", "v (3)"}},
    {"the_root_twice", {"a/.kva", "b/.kva"}, {"", "(2)"}},
    {"parent_name_and_two_underscores", {"a/...kva", "b/__.kva"}, {"__", "__ (2)"}},
#ifdef _WIN32
    {"case_is_one_folder_on_windows", {"a\\Voice.kva", "b\\voice.kva", "c\\VOICE.kva"}, {"Voice", "voice (2)", "VOICE (3)"}},
    {"a_trailing_dot_is_one_folder_with_the_underscore", {"a\\v..kva", "b\\v_.kva"}, {"v_", "v_ (2)"}},
    {"a_question_mark_is_one_folder_with_the_underscore", {"a\\a?.kva", "b\\a_.kva", "c\\A?.kva"},
     {"a_", "a_ (2)", "A_ (3)"}},
#else
    {"case_and_marks_are_distinct_here", {"a/Voice.kva", "b/voice.kva", "c/a?.kva", "d/a_.kva"},
     {"Voice", "voice", "a?", "a_"}},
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

}  // namespace
