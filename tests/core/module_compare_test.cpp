// The page's module comparing an open archive with its earlier version (convert/since.h): each
// row's change, the counts and the removed file; a second comparison, from the digests it kept,
// says the same; no earlier version makes every file new; an earlier file that is no archive is
// said; a closed archive has no comparison.
#include <gtest/gtest.h>

#include <string>

#include "module/module.h"
#include "tests/support/archive_builder.h"
#include "tests/support/module_answers.h"
#include "tests/support/scratch.h"

namespace {

std::string Answer(char* answer) {
  std::string text = answer ? answer : "";
  if (answer) mw_free(answer);
  return text;
}

TEST(ModuleCompare, ASecondComparisonFromTheKeptDigestsSaysTheSame) {
  testkit::ScratchFolder scratch;
  testkit::ArchiveLayout before, after;
  before.entries = {{"a.dat", testkit::SoundEntryData(testkit::PatternBytes(40, 1))},
                    {"b.dat", testkit::SoundEntryData(testkit::PatternBytes(30, 2))}};
  after.entries = {{"a.dat", testkit::SoundEntryData(testkit::PatternBytes(40, 1))},
                   {"c.dat", testkit::SoundEntryData(testkit::PatternBytes(20, 3))}};
  const std::string old = scratch.path() + "/old.kva";
  const std::string now = scratch.path() + "/now.kva";
  testkit::WriteBytes(old, testkit::BuildArchive(before));
  testkit::WriteBytes(now, testkit::BuildArchive(after));
  const int handle = testkit::HandleOf(Answer(mw_open(now.c_str())));
  ASSERT_GT(handle, 0);
  const std::string first = Answer(mw_compare(handle, old.c_str()));
  EXPECT_NE(first.find("\"change\":[3,1]"), std::string::npos) << first;
  EXPECT_NE(first.find("\"counts\":{\"new\":1,\"changed\":0,\"same\":1,\"removed\":1}"), std::string::npos) << first;
  EXPECT_NE(first.find("\"file\":\"b.wav\""), std::string::npos) << first;
  EXPECT_EQ(Answer(mw_compare(handle, old.c_str())), first);
  const std::string alone = Answer(mw_compare(handle, nullptr));
  EXPECT_NE(alone.find("\"change\":[1,1]"), std::string::npos) << alone;
  EXPECT_NE(alone.find("\"matched\":false"), std::string::npos) << alone;
  const std::string junk = scratch.path() + "/junk.kva";
  testkit::WriteBytes(junk, testkit::Bytes{'n', 'o'});
  EXPECT_NE(Answer(mw_compare(handle, junk.c_str())).find("\"kind\":\"rejected\""), std::string::npos);
  mw_close(handle);
  EXPECT_EQ(mw_compare(handle, old.c_str()), nullptr);
}

}  // namespace
