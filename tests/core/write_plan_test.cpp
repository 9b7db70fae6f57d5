// The write plan the page saves by: the files it names, with their headers and sample ranges, are
// the files the extraction writes, for every entry or a selection of them.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <vector>

#include "convert/extract.h"
#include "tests/support/archive_builder.h"
#include "tests/support/memory_file.h"
#include "tests/support/scratch.h"

namespace {

using testkit::ArchiveLayout;
using testkit::Bytes;
using testkit::EntryLayout;
using Tree = std::map<std::string, Bytes>;

// A file whose reads of the bytes at `failAt` fail, as a failing disk would.
class FailingFile final : public platform::InputFile {
 public:
  // Keeps a reference to `inner`, which must outlive this object. Without a `failAt`, every read
  // goes through.
  FailingFile(const platform::InputFile& inner, std::optional<uint64_t> failAt) : inner_(inner), failAt_(failAt) {}
  uint64_t Size() const override { return inner_.Size(); }
  bool ReadAt(uint64_t offset, void* buffer, size_t size, std::string* reason) const override {
    // True when the read covers the byte at `failAt`. Subtracting instead of adding offset and
    // size cannot overflow. With `failAt` 100, a read of 10 bytes at 90 passes, since 100 - 90 is
    // not below 10, and one of 11 bytes fails. An empty read never fails here.
    if (failAt_ && offset <= *failAt_ && *failAt_ - offset < size) {
      if (reason) *reason = "injected read failure";
      return false;
    }
    return inner_.ReadAt(offset, buffer, size, reason);
  }

 private:
  const platform::InputFile& inner_;
  std::optional<uint64_t> failAt_;
};

struct Extracted {
  Tree files;
  convert::ExtractSummary summary;
};

// Runs the real extraction into a scratch folder and returns what it left there, keyed by file
// name. The table is read through the same failing file, so `failAt` has to lie in an entry's data
// and not in the index for the extraction itself to meet the failure.
Extracted Extract(const Bytes& archive, unsigned workers, std::optional<uint64_t> failAt) {
  testkit::MemoryFile memory(archive);
  FailingFile file(memory, failAt);
  convert::ArchiveTable table = convert::ReadArchiveTable(file);
  testkit::ScratchFolder out;
  std::atomic<bool> stop{false};
  convert::ExtractProgress progress;
  Extracted run;
  run.summary = convert::ExtractEntries(file, table, out.path(), workers, stop, &progress);
  // The files are read back while `out` is still in scope, so the result does not depend on the
  // folder afterwards.
  for (const std::string& name : testkit::ListFolder(out.path())) run.files[name] = testkit::ReadBytes(out.path() + name);
  return run;
}

// The files the plan names, each made as the page makes it: the header, then the archive's bytes.
Tree Planned(const Bytes& archive, const convert::WritePlan& plan) {
  Tree tree;
  for (const convert::PlannedWrite& write : plan.writes) {
    Bytes file(write.wave.header.begin(), write.wave.header.end());
    EXPECT_LE(write.wave.samplesOffset + write.wave.samplesSize, archive.size()) << write.file;
    file.insert(file.end(), archive.begin() + static_cast<std::ptrdiff_t>(write.wave.samplesOffset),
                archive.begin() + static_cast<std::ptrdiff_t>(write.wave.samplesOffset + write.wave.samplesSize));
    // A map would silently keep just one of two writes to the same name, so the result of the
    // insertion is checked: a plan must name each file once.
    EXPECT_TRUE(tree.emplace(write.file, file).second) << write.file << " planned twice";
  }
  return tree;
}

// A null `selection` plans every entry; otherwise it holds indexes into this archive's table. The
// plan is used after the file here is gone, so callers apply its offsets to `archive` itself.
convert::WritePlan Plan(const Bytes& archive, const std::vector<uint32_t>* selection, std::optional<uint64_t> failAt) {
  testkit::MemoryFile memory(archive);
  FailingFile file(memory, failAt);
  convert::ArchiveTable table = convert::ReadArchiveTable(file);
  return convert::PlanWrites(file, table, selection);
}

// A sound entry of 56 + `samples` bytes. With 0 samples it is still a sound, one with an empty
// data chunk.
Bytes Sound(size_t samples, uint32_t seed) { return testkit::SoundEntryData(testkit::PatternBytes(samples, seed)); }

struct PlanCase {
  const char* label;
  std::vector<EntryLayout> entries;
  // A count other than -1 goes into the archive as given, so it can promise more entries than
  // there are, as 5 for two entries in "index_cut".
  int64_t entryCount;  // -1: as many as there are
  // Since empty stands for all, a case cannot ask for a selection of nothing.
  std::vector<uint32_t> selection;  // empty: all entries
  // The entry whose data's first byte cannot be read, if any.
  std::optional<size_t> failingEntry;
};

// No case lists its expected files, as the extraction supplies them. Names that differ only in
// extension meet in one output file: "v.snd" and "v.dat" both become "v.wav". Selecting {0, 1} of
// "a.snd", "b", "a.dat" therefore leaves out the entry that would have replaced the first. In
// "data_outside_the_file", 66 is the true size of that sound, 56 + 10, so only its place is wrong.
const PlanCase kPlanCases[] = {
    {"every_kind_once",
     {{"a.snd", Sound(100, 1)}, {"info", Bytes(80, 7)}, {"short", Bytes(20, 0)}, {"b", Sound(0, 2)}},
     -1, {}, std::nullopt},
    {"same_name_twice_the_later_one_wins", {{"a.snd", Sound(40, 1)}, {"x", Sound(5, 9)}, {"a.dat", Sound(30, 2)}},
     -1, {}, std::nullopt},
    {"same_name_twice_later_not_a_sound", {{"a.snd", Sound(40, 1)}, {"a.dat", Bytes(90, 3)}}, -1, {},
     std::nullopt},
    {"same_name_3_times_last_not_a_sound",
     {{"a.1", Sound(10, 1)}, {"a.2", Sound(20, 2)}, {"a.3", Bytes(70, 4)}}, -1, {}, std::nullopt},
    {"selection_of_the_earlier_of_two", {{"a.snd", Sound(40, 1)}, {"b", Sound(8, 5)}, {"a.dat", Sound(30, 2)}}, -1,
     {0, 1}, std::nullopt},
    {"selection_out_of_order_and_twice", {{"a", Sound(4, 1)}, {"b", Sound(8, 2)}, {"c", Sound(12, 3)}, {"a.x", Sound(2, 4)}},
     -1, {3, 1, 3}, std::nullopt},
    {"zero_size_entry", {{"z", Bytes()}, {"z.snd", Sound(16, 1)}, {"y", Bytes(), 1 << 20, 0}}, -1, {}, std::nullopt},
    {"index_cut", {{"a", Sound(10, 1)}, {"b", Sound(20, 2)}}, 5, {}, std::nullopt},
    {"data_outside_the_file", {{"a", Sound(10, 1)}, {"past", Sound(10, 2), 1 << 20, 66}, {"c", Sound(3, 3)}}, -1, {},
     std::nullopt},
    {"names_that_are_not_file_names", {{"a/b", Sound(10, 1)}, {"c:d", Sound(10, 2)}, {"e", Sound(1, 3)}}, -1, {},
     std::nullopt},
    {"a_read_fails", {{"a", Sound(10, 1)}, {"b", Sound(20, 2)}, {"c", Sound(30, 3)}}, -1, {}, 1},
};

// The archive of the case; with only the selected entries when `selectedOnly`.
Bytes Build(const PlanCase& c, bool selectedOnly, std::optional<uint64_t>* failAt) {
  ArchiveLayout layout;
  layout.entryCount = c.entryCount;
  for (size_t n = 0; n < c.entries.size(); ++n) {
    bool selected = c.selection.empty();
    // A test of membership, so order and repeats in the selection do not matter: {3, 1, 3} of four
    // entries keeps 1 and 3, in archive order.
    for (uint32_t s : c.selection) selected = selected || s == n;
    if (!selectedOnly || selected) layout.entries.push_back(c.entries[n]);
  }
  Bytes archive = testkit::BuildArchive(layout);
  // Where an entry's data lies is known only once the archive is built, so it is looked up in the
  // table, read from a file that does not fail. The index counts entries of the archive just
  // built, so it fits both archives only if no earlier entry was left out. Without a failing entry
  // `*failAt` is left untouched.
  if (c.failingEntry) {
    testkit::MemoryFile memory(archive);
    convert::ArchiveTable table = convert::ReadArchiveTable(memory);
    *failAt = table.entries[*c.failingEntry].dataOffset;
  }
  return archive;
}

// A case prints as its name, in test output and failure messages alike.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.label; }

class WritePlan : public testing::TestWithParam<PlanCase> {};

// The files the extraction writes.
TEST_P(WritePlan, NamesTheFilesWritten) {
  const PlanCase& c = GetParam();
  std::optional<uint64_t> failAt;
  Bytes archive = Build(c, false, &failAt);
  // The plan works on the full archive and picks by index, whereas the extraction takes no
  // selection and gets a smaller archive. Data offsets can differ between the two, so each has its
  // own failing offset.
  convert::WritePlan plan = Plan(archive, c.selection.empty() ? nullptr : &c.selection, failAt);
  // Against the extraction of an archive made of the selected entries alone.
  std::optional<uint64_t> selectedFailAt;
  Bytes selected = Build(c, true, &selectedFailAt);
  // One worker takes the entries in a fixed order, so the files left after a failed read can be
  // compared with the plan. With several workers that set could depend on timing, which is why the
  // run with three is compared only when nothing fails.
  Extracted one = Extract(selected, 1, selectedFailAt);
  EXPECT_EQ(Planned(archive, plan), one.files);
  EXPECT_EQ(plan.failed, one.summary.failed);
  if (c.failingEntry) {
    EXPECT_TRUE(plan.failed);
    EXPECT_EQ(plan.failedEntry, *c.failingEntry);
    EXPECT_EQ(plan.reason, "injected read failure");
  } else {
    EXPECT_FALSE(plan.failed);
    EXPECT_EQ(Planned(archive, plan), Extract(selected, 3, std::nullopt).files);
  }
  // Writes come in strictly rising entry order, whatever the selection's order, so a repeated
  // index gives no second write. Starting at 1 also copes with an empty plan.
  for (size_t i = 1; i < plan.writes.size(); ++i) EXPECT_LT(plan.writes[i - 1].entry, plan.writes[i].entry);
}

INSTANTIATE_TEST_SUITE_P(Archives, WritePlan, testing::ValuesIn(kPlanCases),
                         [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.label); });

TEST(WritePlan, TheHeaderAndSamplesAreTheEntrysAndTheFileTheFirstOfItsName) {
  const Bytes earlier = testkit::PatternBytes(30, 1);
  const Bytes later = testkit::PatternBytes(12, 2);
  const testkit::SoundFormat stereo{2, 44100, 16};
  ArchiveLayout layout;
  layout.entries = {{"v.snd", testkit::SoundEntryData(earlier)}, {"v.dat", testkit::SoundEntryData(later, stereo)}};
  Bytes archive = testkit::BuildArchive(layout);
  convert::WritePlan plan = Plan(archive, nullptr, std::nullopt);
  // An assertion that ends the test, because the next line takes the first write by reference.
  ASSERT_EQ(plan.writes.size(), 1u);
  const convert::PlannedWrite& write = plan.writes[0];
  EXPECT_EQ(write.entry, 1u);
  EXPECT_EQ(write.file, "v.wav");
  Bytes expected = testkit::ExpectedWave(later, stereo);
  // The expected bytes are a whole WAV file; its first 44 are the header.
  EXPECT_EQ(Bytes(write.wave.header.begin(), write.wave.header.end()), Bytes(expected.begin(), expected.begin() + 44));
  // The first entry's data starts at 32 and takes 56 + 30 bytes, so the second starts at 118 and
  // its samples at 174. The two sample counts differ, 30 and 12, so a size taken from the wrong
  // entry would show.
  EXPECT_EQ(write.wave.samplesOffset, 32 + 56 + earlier.size() + 56);
  EXPECT_EQ(write.wave.samplesSize, later.size());
}

}  // namespace
