// Entry digests: the digest the conversion takes as it writes, the one a listing takes by reading,
// and the one of a planned write all equal the digest of the file on disk, for entries written
// whole and streamed; and the hash is XXH3's, as xxhsum -H3 computes it on the files written.
#include "convert/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "convert/entry_info.h"
#include "convert/entry_step.h"
#include "convert/extract.h"
#include "convert/file_names.h"
#include "convert/wave.h"
#include "tests/support/archive_builder.h"
#include "tests/support/scratch.h"

namespace {

using testkit::Bytes;

struct DigestCase {
  const char* label;
  size_t samples;  // sample bytes of the one sound entry
  testkit::SoundFormat format;
};

// Around the sizes where the writing changes: one piece of the copy, and the largest entry read
// whole (the rest is streamed in pieces).
const DigestCase kCases[] = {
    {"NoSamples", 0, {}},
    {"OneByte", 1, {1, 8000, 8, 1}},
    {"Stereo", 4000, {2, 44100, 16, 1}},
    {"OnePiece", platform::kCopyPiece - 44, {}},
    {"PastOnePiece", platform::kCopyPiece + 1, {}},
    {"LargestWhole", convert::kWholeEntryLimit - 56, {}},
    {"SmallestStreamed", convert::kWholeEntryLimit - 55, {}},
    {"ManyPiecesStreamed", 3 * convert::kWholeEntryLimit + 12345, {2, 48000, 24, 1}},
};

class Digest : public testing::TestWithParam<DigestCase> {};

// xxhsum -H3's digest of `path`, or empty where the tool cannot be run (Windows).
std::string XxhsumOf(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return "";
#else
  std::FILE* pipe = ::popen(("xxhsum -H3 '" + path + "' 2>/dev/null").c_str(), "r");
  if (!pipe) return "";
  char line[512] = {};
  std::string text = std::fgets(line, sizeof line, pipe) ? line : "";
  ::pclose(pipe);
  // "XXH3 (path) = 0123456789abcdef"
  size_t at = text.rfind("= ");
  return at == std::string::npos ? "" : text.substr(at + 2, 16);
#endif
}

TEST_P(Digest, EveryWayGivesTheDigestOfTheFileWritten) {
  const DigestCase& c = GetParam();
  const Bytes samples = testkit::PatternBytes(c.samples, static_cast<uint32_t>(c.samples));
  testkit::ScratchFolder scratch;
  const std::string archivePath = scratch.path() + "a.kva";
  // A second entry before it, so that the sound's data does not start the file.
  testkit::WriteBytes(archivePath, testkit::BuildArchive({{{"x.txt", Bytes(13, 7)},
                                                           {"voice", testkit::SoundEntryData(samples, c.format)}}}));
  std::string reason;
  auto file = platform::OpenInputFile(archivePath, &reason);
  ASSERT_TRUE(file) << reason;
  convert::ArchiveTable table = convert::ReadArchiveTable(*file);
  ASSERT_EQ(table.rejection, convert::Rejection::kNone);

  std::atomic<bool> stop{false};
  convert::ExtractProgress progress;
  convert::ExtractOptions options;
  options.digests = true;
  convert::ExtractSummary summary =
      convert::ExtractEntries(*file, table, scratch.path(), 1, stop, &progress, options);
  ASSERT_FALSE(summary.failed) << summary.failure.reason;
  const Bytes written = testkit::ReadBytes(scratch.path() + "voice.wav");
  ASSERT_EQ(written, testkit::ExpectedWave(samples, c.format));
  const uint64_t expected = convert::DigestOf(written.data(), written.size());
  ASSERT_EQ(summary.digests.size(), 1u);
  EXPECT_EQ(summary.digests[0].first, 1u);
  EXPECT_EQ(summary.digests[0].second, expected);

  const convert::EntryFileNames names(table);
  convert::EntryInfo info = convert::DescribeEntry(*file, names, 1, true);
  ASSERT_EQ(info.kind, convert::EntryKind::kSound);
  EXPECT_EQ(info.digest, expected);
  EXPECT_FALSE(convert::DescribeEntry(*file, names, 1).digest) << "a digest is read only when asked for";
  EXPECT_FALSE(convert::DescribeEntry(*file, names, 0, true).digest) << "only a sound gives a file to digest";

  convert::WritePlan plan = convert::PlanWrites(*file, table, nullptr);
  ASSERT_EQ(plan.writes.size(), 1u);
  uint64_t planned = 0;
  ASSERT_EQ(convert::DigestWave(*file, plan.writes[0].wave, &planned, &reason), platform::Failure::kNone) << reason;
  EXPECT_EQ(planned, expected);

  // Fed in uneven pieces, the digest is the same.
  convert::WaveDigest pieces;
  for (size_t at = 0; at < written.size();) {
    size_t step = std::min(written.size() - at, at % 7 == 0 ? size_t{1} : size_t{40000});
    pieces.Add(written.data() + at, step);
    at += step;
  }
  EXPECT_EQ(pieces.Value(), expected);

  const std::string independent = XxhsumOf(scratch.path() + "voice.wav");
#ifndef _WIN32
  ASSERT_FALSE(independent.empty()) << "xxhsum (Debian's xxhash) is needed for the independent digest";
#endif
  if (!independent.empty()) {
    EXPECT_EQ(convert::DigestText(expected), independent);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Digest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DigestCase>& info) { return std::string(info.param.label); });

struct StreamedCase {
  const char* label;
  size_t samples;     // of the archive's last entry, streamed (larger than kWholeEntryLimit)
  bool beside;        // digested by a helper thread beside the write, or as the writer reads
  bool missingFolder; // the file's folder does not exist: the write fails, and gives no digest
};

const StreamedCase kStreamedCases[] = {
    {"AsWrittenSmallest", convert::kWholeEntryLimit - 55, false, false},
    {"AsWrittenManyPieces", 3 * convert::kWholeEntryLimit + 12345, false, false},
    {"BesideSmallest", convert::kDigestBesideMinimum, true, false},
    {"BesideManyPieces", 3 * convert::kWholeEntryLimit + 12345, true, false},
    {"BesideOddPieceAtTheEnd", 2 * convert::kWholeEntryLimit + platform::kCopyPiece / 2 + 3, true, false},
    {"AsWrittenFailedCreate", convert::kWholeEntryLimit + 1000, false, true},
    {"BesideFailedCreate", convert::kWholeEntryLimit + 1000, true, true},
};

class StreamedDigest : public testing::TestWithParam<StreamedCase> {};

// Both ways of digesting a streamed entry (its samples end the archive) give the digest of the
// file written, as xxhsum -H3 computes it; a write that fails gives none.
TEST_P(StreamedDigest, GivesTheDigestOfTheFileWritten) {
  const StreamedCase& c = GetParam();
  const testkit::SoundFormat format{2, 44100, 16, 1};
  const Bytes samples = testkit::PatternBytes(c.samples, static_cast<uint32_t>(c.samples) + 3);
  testkit::ScratchFolder scratch;
  const std::string archivePath = scratch.path() + "a.kva";
  testkit::ArchiveLayout layout{{{"x.txt", Bytes(13, 7)}, {"music", testkit::SoundEntryData(samples, format)}}};
  layout.indexFirst = true;
  const Bytes archive = testkit::BuildArchive(layout);
  testkit::WriteBytes(archivePath, archive);
  std::string reason;
  auto file = platform::OpenInputFile(archivePath, &reason);
  ASSERT_TRUE(file) << reason;
  convert::ArchiveTable table = convert::ReadArchiveTable(*file);
  ASSERT_EQ(table.rejection, convert::Rejection::kNone);
  const convert::IndexEntry& entry = table.entries[1];
  ASSERT_EQ(uint64_t{entry.dataOffset} + entry.dataSize, archive.size()) << "the entry ends the archive";
  ASSERT_GT(entry.dataSize, convert::kWholeEntryLimit) << "the entry is streamed";

  convert::EntryStep step(*file, table, convert::kWholeEntryLimit, c.beside);
  const std::string path = scratch.path() + (c.missingFolder ? "absent/" : "") + "music.wav";
  uint64_t digest = 42;
  convert::EntryResult result = step.Run(entry, path, &digest);
  if (c.missingFolder) {
    EXPECT_EQ(result.kind, platform::Failure::kCreateFailed);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(digest, 42u) << "no digest without its file";
    return;
  }
  ASSERT_EQ(result.kind, platform::Failure::kNone) << result.reason;
  ASSERT_TRUE(result.written);
  const Bytes written = testkit::ReadBytes(path);
  ASSERT_EQ(written, testkit::ExpectedWave(samples, format));
  EXPECT_EQ(digest, convert::DigestOf(written.data(), written.size()));
  const std::string independent = XxhsumOf(path);
#ifndef _WIN32
  ASSERT_FALSE(independent.empty()) << "xxhsum (Debian's xxhash) is needed for the independent digest";
#endif
  if (!independent.empty()) {
    EXPECT_EQ(convert::DigestText(digest), independent);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, StreamedDigest, testing::ValuesIn(kStreamedCases),
                         [](const testing::TestParamInfo<StreamedCase>& info) { return std::string(info.param.label); });

TEST(DigestText, IsSixteenLowercaseDigitsWithLeadingZeros) {
  EXPECT_EQ(convert::DigestText(0), "0000000000000000");
  EXPECT_EQ(convert::DigestText(0x0123456789ABCDEFull), "0123456789abcdef");
  EXPECT_EQ(convert::DigestText(~0ull), "ffffffffffffffff");
}

TEST(DigestOf, DiffersWhenOneByteDiffers) {
  Bytes a = testkit::ExpectedWave(testkit::PatternBytes(1000, 5));
  Bytes b = a;
  b[500] ^= 1;
  EXPECT_NE(convert::DigestOf(a.data(), a.size()), convert::DigestOf(b.data(), b.size()));
}

// A read of the samples that fails is the digest's failure, never a digest of what was read.
TEST(DigestWave, AFailedReadGivesNoDigest) {
  testkit::ScratchFolder scratch;
  testkit::WriteBytes(scratch.path() + "short", Bytes(100, 1));
  std::string reason;
  auto file = platform::OpenInputFile(scratch.path() + "short", &reason);
  ASSERT_TRUE(file) << reason;
  convert::WaveFileParts wave;
  wave.samplesOffset = 50;
  wave.samplesSize = 200000;
  uint64_t digest = 42;
  EXPECT_EQ(convert::DigestWave(*file, wave, &digest, &reason), platform::Failure::kReadFailed);
  EXPECT_EQ(digest, 42u);
  EXPECT_FALSE(reason.empty());
}

}  // namespace
