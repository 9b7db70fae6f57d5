// The archives of a folder and their order, as the window and the page take them.
#include "convert/archive_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* label;
  std::vector<std::string> names;
  std::vector<size_t> order;
};

const Case kCases[] = {
    {"only_archives_any_case", {"a.txt", "b.KVA", "c.kva", "d.Kva", "kva", ".kva", "e.kva.bak"}, {5, 1, 2, 3}},
    {"ascii_case_folded_first_then_bytes", {"b.kva", "B.kva", "a.kva", "A2.kva"}, {2, 3, 1, 0}},

    {"folding_puts_upper_case_after_underscore", {"a_.kva", "aB.kva"}, {0, 1}},
    {"bytes_outside_ascii_are_not_folded", {"\xC3\x89.kva", "\xC3\xA9.kva", "z.kva"}, {2, 0, 1}},
    {"none", {"readme.txt", ""}, {}},
};

// A case prints as its name, in test output and failure messages alike.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class ArchiveNames : public ::testing::TestWithParam<Case> {};

// The archives of a folder, in batch order.
TEST_P(ArchiveNames, InBatchOrder) {
  EXPECT_EQ(convert::ArchiveNameOrder(GetParam().names), GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(Table, ArchiveNames, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

}  // namespace
