// The page's module, built natively: what the open archives hold together is bounded, and an
// archive that would pass the bound is refused as such, opening once another is closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/module.h"
#include "tests/support/archive_builder.h"
#include "tests/support/module_answers.h"
#include "tests/support/scratch.h"

namespace {

using testkit::HandleOf;

// An archive of `count` entries of size 0: each costs its index row and nothing else.
testkit::Bytes EmptyEntries(size_t count) {
  testkit::ArchiveLayout layout;
  layout.entries.resize(count);
  for (testkit::EntryLayout& entry : layout.entries) entry.name = "e";
  return testkit::BuildArchive(layout);
}

// The answer's text, freed.
std::string Opened(const std::string& path) { return testkit::AnswerText(mw_open(path.c_str())); }

TEST(ModuleBound, AnArchivePastTheEntriesOfAllOpenOnesIsRefusedUntilOneCloses) {
  testkit::ScratchFolder scratch;
  const std::string first = scratch.path() + "/first.kva", second = scratch.path() + "/second.kva";
  // 600,000 and 600,000 entries: each alone is within the bound of 1,000,000, both are not.
  testkit::WriteBytes(first, EmptyEntries(600000));
  testkit::WriteBytes(second, EmptyEntries(600000));

  std::string one = Opened(first);
  int handle = HandleOf(one);
  ASSERT_GT(handle, 0) << one.substr(0, 300);

  std::string refused = Opened(second);
  EXPECT_EQ(HandleOf(refused), 0);
  EXPECT_NE(refused.find("\"rejection\":\"limit\""), std::string::npos) << refused.substr(0, 300);
  // The bound is the one the module names among its constants.
  char* constants = mw_constants();
  ASSERT_NE(constants, nullptr);
  EXPECT_NE(std::string(constants).find("\"limits\":{\"entries\":1000000,"), std::string::npos) << constants;
  mw_free(constants);

  mw_close(handle);
  std::string two = Opened(second);
  EXPECT_GT(HandleOf(two), 0) << two.substr(0, 300);
  EXPECT_NE(two.find("\"rejection\":null"), std::string::npos);
  mw_close(HandleOf(two));
}

}  // namespace
