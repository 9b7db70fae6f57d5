// The page's module, built natively: the names it shows and the files its plan writes are the
// names the core fits to 255 bytes of UTF-8, the page's limit, the same in the listing and the plan.
#include <gtest/gtest.h>

#include <string>

#include "module/module.h"
#include "tests/support/archive_builder.h"
#include "tests/support/module_answers.h"
#include "tests/support/scratch.h"

namespace {

using testkit::HandleOf;

std::string Times(int count, const std::string& text) {
  std::string all;
  for (int n = 0; n < count; ++n) all += text;
  return all;
}

TEST(ModuleNames, ALongNameIsCutAlikeInTheListingAndThePlan) {
  testkit::ScratchFolder scratch;
  const std::string kanji = Times(90, "\x89\xB9");  // 音, 270 bytes of UTF-8
  testkit::ArchiveLayout layout;
  for (const std::string& name : {std::string("a"), kanji + ".snd", kanji + "x", std::string("b")}) {
    layout.entries.push_back({name, testkit::SoundEntryData(testkit::PatternBytes(8, 1))});
  }
  const std::string path = scratch.path() + "/names.kva";
  testkit::WriteBytes(path, testkit::BuildArchive(layout));
  char* opened = mw_open(path.c_str());
  ASSERT_NE(opened, nullptr);
  const std::string listing = opened;
  mw_free(opened);
  const int handle = HandleOf(listing);
  ASSERT_GT(handle, 0) << listing;
  const std::string on = "\xE9\x9F\xB3";
  const std::string names =
      "[\"a.wav\",\"" + Times(83, on) + ".wav\",\"" + Times(82, on) + " (2).wav\",\"b.wav\"]";
  EXPECT_NE(listing.find("\"name\":" + names), std::string::npos) << listing;
  char* planned = mw_plan(handle, nullptr, 0, 1);
  ASSERT_NE(planned, nullptr);
  const std::string plan = planned;
  mw_free(planned);
  EXPECT_NE(plan.find("\"file\":" + names), std::string::npos) << plan;
  mw_close(handle);
}

}  // namespace
