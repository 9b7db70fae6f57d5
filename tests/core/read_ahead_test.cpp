// The read-ahead window: every read gives the file's bytes, and the file below is read once per
// window, straight through for what the window cannot serve.
#include "platform/read_ahead.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/hostile/counting_file.h"
#include "tests/support/archive_builder.h"
#include "tests/support/memory_file.h"

namespace {

struct Read {
  uint64_t offset;
  size_t size;
  bool succeeds;
};

struct ReadAheadCase {
  const char* label;
  std::vector<Read> reads;
  unsigned innerReads;  // reads of the file below, after all of them
};

// A file of 100 bytes read through a window of 16, which a read at most 16 bytes past the end of the
// previous one starts.
constexpr size_t kFileSize = 100;
constexpr size_t kWindow = 16;
constexpr uint64_t kGap = 16;

const ReadAheadCase kCases[] = {
    {"small_reads_in_order_share_a_window", {{0, 4, true}, {4, 4, true}, {8, 8, true}}, 1},
    {"a_read_up_to_the_window_s_end", {{0, 4, true}, {12, 4, true}}, 1},
    {"a_read_across_its_end_starts_a_new_one", {{0, 4, true}, {14, 4, true}, {17, 2, true}}, 2},
    {"a_read_back_goes_through_next_windows",
     {{50, 4, true}, {40, 4, true}, {44, 2, true}, {50, 4, true}}, 3},
    {"a_read_far_ahead_goes_straight_through", {{0, 4, true}, {30, 4, true}, {36, 4, true},
                                                                 {40, 4, true}}, 3},
    {"the_last_window_ends_with_the_file", {{80, 4, true}, {90, 4, true}, {96, 4, true}}, 2},
    {"the_last_byte", {{88, 4, true}, {99, 1, true}, {95, 5, true}}, 3},
    {"reading_past_the_end_fails_keeps_window",
     {{84, 4, true}, {90, 4, true}, {98, 4, false}, {91, 2, true}}, 3},
    {"a_read_starting_past_the_end_fails", {{120, 1, false}}, 1},
    {"a_read_over_the_window_size_goes_through", {{0, 4, true}, {2, 40, true}, {3, 4, true}}, 2},
    {"a_read_as_large_as_the_window_fits_one", {{10, 16, true}, {12, 8, true}}, 1},
    {"an_empty_read_reads_nothing", {{5, 0, true}}, 0},
};

// A case prints as its name, in test output and failure messages alike.
void PrintTo(const ReadAheadCase& c, std::ostream* os) { *os << c.label; }

class ReadAhead : public testing::TestWithParam<ReadAheadCase> {};

// Every read gives the file's bytes.
TEST_P(ReadAhead, ReadsOncePerWindow) {
  const testkit::Bytes bytes = testkit::PatternBytes(kFileSize, 7);
  testkit::MemoryFile memory(bytes);
  hostile::CountingFile counting(memory);
  platform::ReadAheadFile file(counting, kWindow, kGap);
  EXPECT_EQ(file.Size(), kFileSize);
  for (const Read& read : GetParam().reads) {
    std::vector<uint8_t> got(read.size + 1, 0xA5);
    std::string reason;
    bool ok = file.ReadAt(read.offset, got.data(), read.size, &reason);
    EXPECT_EQ(ok, read.succeeds) << read.offset << "+" << read.size;
    if (!ok) {
      EXPECT_FALSE(reason.empty());
      continue;
    }
    testkit::Bytes expected(bytes.begin() + static_cast<std::ptrdiff_t>(read.offset),
                            bytes.begin() + static_cast<std::ptrdiff_t>(read.offset + read.size));
    expected.push_back(0xA5);  // nothing written past the read
    EXPECT_EQ(got, expected) << read.offset << "+" << read.size;
  }
  EXPECT_EQ(counting.reads.load(), GetParam().innerReads);
  EXPECT_LE(counting.largestRead.load(), std::max<uint64_t>(kWindow, 40));
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadAhead, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReadAheadCase>& info) { return std::string(info.param.label); });

TEST(ReadAhead, AFailedWindowReadFailsTheReadAndTheNextOneTriesAgain) {
  const testkit::Bytes bytes = testkit::PatternBytes(kFileSize, 3);
  testkit::MemoryFile memory(bytes);
  hostile::CountingFile counting(memory);
  counting.beforeRead = [](unsigned n) { return n != 0; };
  platform::ReadAheadFile file(counting, kWindow, kGap);
  uint8_t got[4];
  std::string reason;
  EXPECT_FALSE(file.ReadAt(8, got, sizeof got, &reason));
  EXPECT_EQ(reason, "injected read failure");
  EXPECT_TRUE(file.ReadAt(8, got, sizeof got, &reason));
  EXPECT_EQ(testkit::Bytes(got, got + 4), testkit::Bytes(bytes.begin() + 8, bytes.begin() + 12));
  EXPECT_EQ(counting.reads.load(), 2u);
}

// Reads 56 bytes every `step` bytes of `bytes`, through the default window over `file`, and checks
// each.
void ReadHeadersApart(const platform::InputFile& file, const testkit::Bytes& bytes, uint64_t step) {
  platform::ReadAheadFile ahead(file);
  for (uint64_t at = 0; at + 56 <= bytes.size(); at += step) {
    uint8_t head[56];
    ASSERT_TRUE(ahead.ReadAt(at, head, sizeof head, nullptr));
    ASSERT_EQ(testkit::Bytes(head, head + 56), testkit::Bytes(bytes.begin() + at, bytes.begin() + at + 56));
  }
}

// The default window: a run of entry headers 100 KiB apart costs one read per 8 MiB, headers 1 MiB
// apart are read one by one, and the window of a small file is no larger than the file.
// Eight mebibytes for reads close together, and no larger than the file.
TEST(ReadAhead, DefaultWindowIs8MiBOrTheFile) {
  const size_t size = 20 * 1024 * 1024;
  const testkit::Bytes bytes = testkit::PatternBytes(size, 5);
  testkit::MemoryFile memory(bytes);
  hostile::CountingFile counting(memory);
  ReadHeadersApart(counting, bytes, 100 * 1024);
  EXPECT_EQ(platform::kReadAheadWindow, 8u * 1024 * 1024);
  EXPECT_EQ(counting.reads.load(), 3u);
  EXPECT_EQ(counting.largestRead.load(), platform::kReadAheadWindow);

  hostile::CountingFile countingApart(memory);
  ReadHeadersApart(countingApart, bytes, 1024 * 1024);
  // The first read starts a window, which serves the first 8; each later one lies too far past the
  // previous read.
  EXPECT_EQ(countingApart.reads.load(), 13u);
  EXPECT_EQ(countingApart.bytesAsked.load(), platform::kReadAheadWindow + 12 * 56);

  testkit::MemoryFile small(testkit::PatternBytes(1000, 1));
  hostile::CountingFile countingSmall(small);
  platform::ReadAheadFile smallFile(countingSmall);
  uint8_t byte;
  EXPECT_TRUE(smallFile.ReadAt(10, &byte, 1, nullptr));
  EXPECT_EQ(countingSmall.largestRead.load(), 990u);
}

}  // namespace
