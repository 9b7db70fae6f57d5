// The page's module, built natively: mw_list writes kva2wav --list --format's bytes, in each
// format, and with the changes that kva2wav --since finds given to its rows (and the removed
// files given as rows of the earlier archive), kva2wav --list --since's bytes: the page's export
// of a comparison.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/kva2wav.h"
#include "module/module.h"
#include "tests/support/archive_builder.h"
#include "tests/support/module_answers.h"
#include "tests/support/scratch.h"

namespace {

// What kva2wav prints on standard output for `args`.
std::string Kva2wav(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::atomic<bool> stop{false};
  cli::RunKva2wav(args, out, err, nullptr, stop);
  std::string text;
  std::rewind(out);
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  std::fclose(err);
  return text;
}

// The bytes of one mw_list step, or "<null>" for a null answer.
std::string Step(int step, int format, int handle, const std::vector<uint32_t>& rows = {},
                 const std::vector<uint8_t>* changes = nullptr, const std::string* text = nullptr) {
  char* answer = mw_list(step, format, handle, rows.data(), static_cast<uint32_t>(rows.size()),
                         changes ? changes->data() : nullptr, text ? text->data() : nullptr,
                         text ? static_cast<uint32_t>(text->size()) : 0);
  if (!answer) return "<null>";
  std::string bytes(reinterpret_cast<const char*>(mw_answer_bytes(answer)), mw_answer_size(answer));
  EXPECT_NE(std::string(answer).find("\"unreadable\":[]"), std::string::npos) << answer;
  mw_free(answer);
  return bytes;
}

// A folder holding voice.kva and old/voice.kva, its earlier version, as the current folder for
// the test's length: kva2wav is given the archive by its name, which the module lists it by.
class ModuleList : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(before_, sizeof before_), nullptr);
    ASSERT_EQ(chdir(scratch_.path().c_str()), 0);
    using testkit::PatternBytes;
    using testkit::SoundEntryData;
    testkit::ArchiveLayout old;
    old.entries = {{"same.snd", SoundEntryData(PatternBytes(40, 1))},
                   {"changed.snd", SoundEntryData(PatternBytes(40, 2))},
                   {"gone.snd", SoundEntryData(PatternBytes(40, 3))},
                   {"notes.txt", {'n', 'o', 't', 'e'}}};
    testkit::ArchiveLayout now;
    now.entries = {{"same.snd", SoundEntryData(PatternBytes(40, 1))},
                   {"changed.snd", SoundEntryData(PatternBytes(40, 9))},
                   {"notes.txt", {'n', 'o', 't', 'e'}},
                   {"\x83\x7b\x83\x43\x83\x58.snd", SoundEntryData(PatternBytes(30, 4))},  // ボイス.snd
                   {"a,\"b\".snd", SoundEntryData(PatternBytes(20, 5))}};
    ASSERT_EQ(mkdir("old", 0700), 0);
    testkit::WriteBytes("old/voice.kva", testkit::BuildArchive(old));
    testkit::WriteBytes("voice.kva", testkit::BuildArchive(now));
    now_ = testkit::HandleOf(testkit::AnswerText(mw_open("voice.kva")));
    old_ = testkit::HandleOf(testkit::AnswerText(mw_open("old/voice.kva")));
    ASSERT_GT(now_, 0);
    ASSERT_GT(old_, 0);
  }
  void TearDown() override {
    mw_close(now_);
    mw_close(old_);
    EXPECT_EQ(chdir(before_), 0);
  }

  int Format() const {
    const std::string name = GetParam();
    return name == "tsv" ? 0 : name == "csv" ? 1 : 2;
  }

  testkit::ScratchFolder scratch_;
  char before_[4096] = {};
  int now_ = 0;
  int old_ = 0;
};

const std::vector<uint32_t> kEveryRow = {0, 1, 2, 3, 4};

TEST_P(ModuleList, WritesKva2wavsList) {
  const std::string folder = "out/voice";
  std::string list = Step(0, Format(), 0);
  list += Step(1, 0, now_, {}, nullptr, &folder);
  // In two steps, as the page gives them.
  list += Step(2, 0, now_, {0, 1});
  list += Step(2, 0, now_, {2, 3, 4});
  list += Step(4, 0, now_);
  list += Step(5, 0, 0);
  EXPECT_EQ(list, Kva2wav({"--list", std::string("--format=") + GetParam(), "-o", "out", "voice.kva"}));
}

TEST_P(ModuleList, WithKva2wavsChangesWritesItsListSince) {
  // The changes as kva2wav --since finds them, from its CSV: each entry's, then the removed
  // files' rows (the earlier archive's entries). No field here holds a line break.
  const std::string csv = Kva2wav({"--list", "--format=csv", "--since", "old/voice.kva", "-o", "out", "voice.kva"});
  const std::map<std::string, uint8_t> codes = {{"", 0}, {"new", 1}, {"changed", 2}, {"same", 3}, {"removed", 4}};
  std::vector<uint8_t> changes;
  std::vector<uint32_t> removed;
  size_t at = csv.find("\r\n") + 2;
  for (size_t end; (end = csv.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string record = csv.substr(at, end - at);
    const std::string change = record.substr(record.rfind(',') + 1);
    if (change == "removed") {
      removed.push_back(static_cast<uint32_t>(std::stoul(record)));
    } else {
      changes.push_back(codes.at(change));
    }
  }
  ASSERT_EQ(changes, (std::vector<uint8_t>{3, 2, 0, 1, 1}));
  ASSERT_EQ(removed, (std::vector<uint32_t>{2}));
  const std::vector<uint8_t> gone(removed.size(), 4);
  const std::string folder = "out/voice";
  const std::string since = "old/voice.kva";
  std::string list = Step(0, Format() | 4, 0);
  list += Step(1, 0, now_, {}, nullptr, &folder);
  list += Step(2, 0, now_, kEveryRow, &changes);
  list += Step(3, 0, 0, {}, nullptr, &since);
  list += Step(2, 0, old_, removed, &gone);
  list += Step(4, 0, now_);
  list += Step(5, 0, 0);
  EXPECT_EQ(list, Kva2wav({"--list", std::string("--format=") + GetParam(), "--since", "old/voice.kva", "-o", "out",
                           "voice.kva"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, ModuleList, ::testing::Values("tsv", "csv", "json"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(ModuleListSteps, AnswerNullOutOfOrderOrPastTheRows) {
  testkit::ScratchFolder scratch;
  const std::string path = scratch.path() + "a.kva";
  testkit::WriteBytes(path, testkit::SoundArchive({"a.snd"}));
  const int handle = testkit::HandleOf(testkit::AnswerText(mw_open(path.c_str())));
  ASSERT_GT(handle, 0);
  const std::vector<uint8_t> unknown = {5};
  struct Case {
    const char* what;
    std::string answer;
  };
  // Each after a list has ended: no list is under way.
  std::vector<Case> cases;
  cases.push_back({"rows with no list begun", (Step(0, 1, 0), Step(5, 0, 0), Step(2, 0, handle, {0}))});
  cases.push_back({"an unknown format", Step(0, 3, 0)});
  cases.push_back({"an unknown step", Step(6, 0, 0)});
  cases.push_back({"a row past the entries", (Step(0, 1, 0), Step(2, 0, handle, {1}))});
  cases.push_back({"an unknown handle", (Step(0, 1, 0), Step(2, 0, handle + 100, {0}))});
  cases.push_back({"a change past removed", (Step(0, 5, 0), Step(2, 0, handle, {0}, &unknown))});
  for (const Case& c : cases) EXPECT_EQ(c.answer, "<null>") << c.what;
  EXPECT_EQ(Step(0, 1, 0), "index,name,file,kind,channels,rate,bits,duration,size,digest,folder\r\n")
      << "a list begun afresh";
  mw_close(handle);
}

}  // namespace
