// The entry headers kept from an archive's description: a plan served from them names the same
// files as a plan read from the archive, without reading it again; other reads still reach it.
#include "module/header_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/entry_info.h"
#include "convert/extract.h"
#include "convert/file_names.h"
#include "tests/hostile/counting_file.h"
#include "tests/support/archive_builder.h"
#include "tests/support/memory_file.h"

namespace {

using testkit::Bytes;
using testkit::EntryLayout;

// Each write becomes one line of text, in the plan's order: entry number, file name, header bytes,
// then the offset and size of its samples. Two plans compare equal only if they agree on all of
// these and on the order of their writes.
std::vector<std::string> Files(const convert::WritePlan& plan) {
  std::vector<std::string> files;
  for (const convert::PlannedWrite& write : plan.writes) {
    // Built from iterators because the header is binary: a zero byte would end a C string early
    // and leave the rest uncompared.
    std::string header(write.wave.header.begin(), write.wave.header.end());
    files.push_back(std::to_string(write.entry) + " " + write.file + " " + header + " " +
                    std::to_string(write.wave.samplesOffset) + "+" + std::to_string(write.wave.samplesSize));
  }
  return files;
}

// Sounds, a name met twice with a non-sound last, a short entry, an empty one, data past the end.
Bytes Archive() {
  // Entries 0 and 2 both give a.wav, so a plan of everything writes the later sound, 2. Entries 1
  // and 3 both give b.wav, but 3 is no sound and takes nothing from 1.
  testkit::ArchiveLayout layout;
  layout.entries.push_back({"a.snd", testkit::SoundEntryData(testkit::PatternBytes(100, 1))});
  layout.entries.push_back({"b.snd", testkit::SoundEntryData(testkit::PatternBytes(70, 2), {2, 44100, 16, 1})});
  layout.entries.push_back({"a.dat", testkit::SoundEntryData(testkit::PatternBytes(30, 3))});
  layout.entries.push_back({"b.txt", Bytes{'h', 'i'}});
  layout.entries.push_back({"short.snd", Bytes{0, 0, 0, 0, 'W', 'A', 'V', 0, 1, 2}});
  layout.entries.push_back({"empty.snd", Bytes{}});
  EntryLayout outside{"far.snd", testkit::SoundEntryData(testkit::PatternBytes(8, 4))};
  outside.dataOffset = 1 << 20;
  layout.entries.push_back(outside);
  return testkit::BuildArchive(layout);
}

TEST(HeaderReads, APlanServedFromTheKeptHeadersReadsNothingAndNamesTheSameFiles) {
  testkit::MemoryFile memory(Archive());
  convert::ArchiveTable table = convert::ReadArchiveTable(memory);
  ASSERT_EQ(table.entries.size(), 7u);
  web::HeaderStore store;
  web::HeaderReads keeping(memory, &store, web::HeaderReads::Mode::kKeep);
  const convert::EntryFileNames names(table);
  // Called for its reads alone: the headers it asks for pass through keeping into the store, and
  // the description itself is dropped.
  for (uint32_t n = 0; n < table.entries.size(); ++n) convert::DescribeEntry(keeping, names, n);
  store.Seal();

  const std::vector<uint32_t> selections[] = {{0, 1, 2, 3, 4, 5, 6}, {0, 3}, {2}, {1}};
  for (const std::vector<uint32_t>& selection : selections) {
    // The counter sits beneath served, so it sees only the reads the store did not answer. A new
    // one for each selection starts from zero, and fromFile reads memory directly, past the
    // counter.
    hostile::CountingFile counting(memory);
    web::HeaderReads served(counting, &store, web::HeaderReads::Mode::kServe);
    convert::WritePlan fromStore = convert::PlanWrites(served, table, &selection);
    convert::WritePlan fromFile = convert::PlanWrites(memory, table, &selection);
    EXPECT_FALSE(fromStore.failed);
    EXPECT_EQ(Files(fromStore), Files(fromFile)) << "selection of " << selection.size();
    // Two empty plans would be equal as well. Each selection holds at least one sound, so its plan
    // has something to compare.
    EXPECT_FALSE(Files(fromFile).empty());
    EXPECT_EQ(counting.reads.load(), 0u) << "selection of " << selection.size();
  }
}

TEST(HeaderReads, ReadsNotKeptGoToTheFileWithItsBytes) {
  Bytes bytes = testkit::PatternBytes(4096, 7);
  testkit::MemoryFile memory(bytes);
  web::HeaderStore store;
  web::HeaderReads keeping(memory, &store, web::HeaderReads::Mode::kKeep);
  uint8_t buffer[256];
  ASSERT_TRUE(keeping.ReadAt(100, buffer, 56, nullptr));
  ASSERT_TRUE(keeping.ReadAt(100, buffer, 20, nullptr));  // the same place, fewer bytes
  ASSERT_TRUE(keeping.ReadAt(1000, buffer, 57, nullptr));  // more than a header: never kept
  store.Seal();

  struct Case {
    uint64_t offset;
    size_t size;
    unsigned fileReads;
  };
  // A kept read answers only for its own offset and size: 100+30 goes to the file although 56
  // bytes are kept there, and 101+56 starts one byte off. 1000+57 was read before but was too long
  // to keep. 4000+96 ends exactly at the file's end, 4096.
  const Case cases[] = {{100, 56, 0}, {100, 20, 0}, {100, 30, 1}, {1000, 57, 1}, {101, 56, 1}, {4000, 96, 1}};
  for (const Case& c : cases) {
    hostile::CountingFile counting(memory);
    web::HeaderReads served(counting, &store, web::HeaderReads::Mode::kServe);
    ASSERT_TRUE(served.ReadAt(c.offset, buffer, c.size, nullptr));
    EXPECT_EQ(Bytes(buffer, buffer + c.size), Bytes(bytes.begin() + c.offset, bytes.begin() + c.offset + c.size))
        << c.offset << "+" << c.size;
    EXPECT_EQ(counting.reads.load(), c.fileReads) << c.offset << "+" << c.size;
  }
  // A read past the end still fails with the file's reason.
  std::string reason;
  web::HeaderReads served(memory, &store, web::HeaderReads::Mode::kServe);
  // 4090 + 56 is 4146, 50 bytes past the end.
  EXPECT_FALSE(served.ReadAt(4090, buffer, 56, &reason));
  EXPECT_FALSE(reason.empty());
}

}  // namespace
