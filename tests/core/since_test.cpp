// The comparison with an earlier version that kva2wav --since and the page's module share
// (convert/since.h): which earlier archive is an archive's, by name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "convert/since.h"

namespace {

struct EarlierCase {
  const char* label;
  std::string name;
  std::vector<std::string> earlier;
  // With true, only an exact, case-sensitive name counts: "A.kva" does not find "a.kva", even as
  // the sole candidate.
  bool folder;
  // Matters when `folder` is false: "b.kva" against {"a.kva"} then gives 0 instead of nothing.
  bool onlyArchive;
  // Index into `earlier`; 0 is a real match, so absence needs nullopt.
  std::optional<size_t> found;
};

class EarlierVersionOf : public testing::TestWithParam<EarlierCase> {};

TEST_P(EarlierVersionOf, ByName) {
  const EarlierCase& c = GetParam();
  // The `convert::` prefix is required, since the fixture's own name hides the function here.
  EXPECT_EQ(convert::EarlierVersionOf(c.name, c.earlier, c.folder, c.onlyArchive), c.found);
}

// Labels become test names, so each must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Since, EarlierVersionOf,
    testing::Values(EarlierCase{"folder_same_name", "b.kva", {"a.kva", "b.kva"}, true, false, 1},
                    EarlierCase{"folder_no_such_name", "c.kva", {"a.kva", "b.kva"}, true, false, std::nullopt},
                    EarlierCase{"folder_name_is_exact", "A.kva", {"a.kva"}, true, true, std::nullopt},
                    EarlierCase{"folder_one_still_by_name", "c.kva", {"a.kva"}, true, true, std::nullopt},
                    EarlierCase{"archive_same_name", "a.kva", {"a.kva"}, false, false, 0},
                    EarlierCase{"archive_other_name_of_many", "b.kva", {"a.kva"}, false, false, std::nullopt},
                    EarlierCase{"archive_other_name_alone", "b.kva", {"a.kva"}, false, true, 0}),
    [](const testing::TestParamInfo<EarlierCase>& info) { return std::string(info.param.label); });

}  // namespace
