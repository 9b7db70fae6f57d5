// The platform layer of the web build, in WebAssembly: names as Windows takes them (with CP932
// from the table), Windows' path delimiters, and reads past 2 GiB and 4 GiB.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "convert/batch_folders.h"
#include "convert/entry_name.h"
#include "convert/file_names.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/paths.h"

namespace {

struct KeyCase {
  const char* label;
  const char* a;
  const char* b;
  bool same;
};

// As CharUpperBuffW compares names (Wine's table for the characters where C's and it differ).
const KeyCase kKeyCases[] = {
    {"ascii_case", "Voice01.WAV", "voice01.wav", true},
    {"latin_accents", "\xC3\xA9t\xC3\xA9.wav", "\xC3\x89T\xC3\x89.WAV", true},
    {"fullwidth_letters", "\xEF\xBD\x81.wav", "\xEF\xBC\xA1.wav", true},
    {"circled_letters", "\xE2\x93\x90.wav", "\xE2\x92\xB6.wav", true},
    {"greek", "\xCE\xB1.wav", "\xCE\x91.wav", true},
    {"sharp_s_is_not_its_capital", "\xC3\x9F.wav", "\xE1\xBA\x9E.wav", false},
    {"dotless_i_is_not_I", "\xC4\xB1.wav", "I.wav", false},
    {"long_s_is_not_S", "\xC5\xBF.wav", "S.wav", false},
    {"micro_sign_is_not_mu", "\xC2\xB5.wav", "\xCE\x9C.wav", false},
    {"final_sigma_is_not_sigma", "\xCF\x82.wav", "\xCE\xA3.wav", false},
    {"outside_the_basic_plane_case_stays", "\xF0\x90\x90\xA8.wav", "\xF0\x90\x90\x80.wav", false},
    {"kana_has_no_case", "\xE3\x81\x82.wav", "\xE3\x82\xA2.wav", false},
    {"bytes_that_are_no_utf8_stay", "a\xFF.wav", "A\xFF.WAV", true},
};

// A case prints as its name, in test output and failure messages alike.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.label; }

class FileNameKey : public testing::TestWithParam<KeyCase> {};

TEST_P(FileNameKey, ComparesAsWindowsDoes) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(platform::FileNameKey(c.a) == platform::FileNameKey(c.b), c.same) << c.a << " " << c.b;
}

INSTANTIATE_TEST_SUITE_P(Names, FileNameKey, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.label); });

TEST(WebNames, DecodeCp932FromTheTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x83\x65\x83\x58\x83\x67", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},  // テスト
      {"\x81\x5F", "\xEF\xBC\xBC"},                                          // a trail byte 0x5C: ＼
      {"\x87\x40", "\xE2\x91\xA0"},                                          // NEC's ①
      {"\xFA\x40", "\xE2\x85\xB0"},                                          // IBM's ⅰ
      {"\xB1", "\xEF\xBD\xB1"},                                              // half-width ｱ
      {"a\\b~", "a\\b~"},
      {"\x80", "_80"},
      {"\xA0", "_A0"},
      {"\x82", "_82"},
      {"\x82\x20", "_82_20"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(convert::DecodeCp932(bytes), text) << bytes;
}

TEST(WebNames, FileNamesAreWindowsSafe) {
  EXPECT_EQ(convert::WaveFileName("CON.snd"), "_CON.wav");
  EXPECT_EQ(convert::WaveFileName("a?b\"c|d"), "a_b_c_d.wav");
  EXPECT_EQ(convert::WaveFileName("a\x81\x5F" "b"), "a\xEF\xBC\xBC" "b.wav");
  EXPECT_EQ(convert::WaveFileName("a\\b"), std::nullopt);
  EXPECT_EQ(platform::OutputFolderName("/in/0/v2. .kva"), "v2__");
  EXPECT_EQ(platform::OutputFolderName("/in/0/CON.kva"), "_CON");
  EXPECT_EQ(platform::OutputFolderName("/in/0/.kva"), "");
  EXPECT_EQ(platform::OutputFolderName("/in/0/..kva"), "_");
}

// The page's folders: dot names, case and the decomposed form of a name each get a folder of
// their own, under the key every system uses.
TEST(WebNames, BatchFoldersNeverShareAKey) {
  convert::BatchFolders folders;
  const std::pair<const char*, const char*> claims[] = {
      {"/in/0/.kva", ""},
      {"/in/1/..kva", "_"},
      {"/in/2/_.kva", "_ (2)"},
      {"/in/3/Voice.kva", "Voice"},
      {"/in/4/voice.kva", "voice (2)"},
      {"/in/5/\xC3\xA9.kva", "\xC3\xA9"},
      {"/in/6/e\xCC\x81.kva", "e\xCC\x81 (2)"},
  };
  for (const auto& [archive, folder] : claims) EXPECT_EQ(folders.Claim(archive), folder) << archive;
}

// What the page saves may land on any system: a name is cut to 255 bytes of UTF-8, which
// Windows holds as well. 90 kanji are 270 bytes, though Windows alone would take them whole.
TEST(WebNames, LongNamesAreCutToBytesOfUtf8) {
  EXPECT_EQ(convert::kSystemNameLimit.unit, convert::NameLimit::Unit::kBytes);
  EXPECT_EQ(convert::kSystemNameLimit.most, 255u);
  std::string kanji, cut;
  for (int n = 0; n < 90; ++n) kanji += "\xE9\x9F\xB3";
  for (int n = 0; n < 83; ++n) cut += "\xE9\x9F\xB3";
  EXPECT_EQ(convert::FitName(kanji, ".wav", convert::kSystemNameLimit), cut + ".wav");
}

TEST(WebPaths, TakeWindowsDelimitersAndTheSlash) {
  EXPECT_EQ(platform::FileNamePart("/in/0/a\\b:c.kva"), "c.kva");
  EXPECT_EQ(platform::JoinPath("out", "a.wav"), "out/a.wav");
  EXPECT_EQ(platform::JoinPath("C:", "a.wav"), "C:a.wav");
  EXPECT_EQ(platform::RemoveExtension("a.b\\c"), "a.b\\c");
}

// A sparse file of 5 GiB with marks past 2 GiB and past 4 GiB, read back through the platform's
// InputFile: offsets there once failed or wrapped around.
TEST(WebFiles, ReadsPastTwoAndFourGiB) {
  const std::string path = "sparse.bin";
  const uint64_t marks[] = {(uint64_t{1} << 31) + 5, (uint64_t{1} << 32) + 7, (uint64_t{5} << 30) - 4};
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  for (uint64_t mark : marks) {
    ASSERT_EQ(::lseek(fd, static_cast<off_t>(mark), SEEK_SET), static_cast<off_t>(mark));
    uint32_t value = static_cast<uint32_t>(mark ^ 0x5A5A5A5A);
    ASSERT_EQ(::write(fd, &value, sizeof value), static_cast<ssize_t>(sizeof value));
  }
  ASSERT_EQ(::close(fd), 0);
  std::string reason;
  auto file = platform::OpenInputFile(path, &reason);
  ASSERT_TRUE(file) << reason;
  EXPECT_EQ(file->Size(), uint64_t{5} << 30);
  for (uint64_t mark : marks) {
    uint32_t value = 0;
    EXPECT_TRUE(file->ReadAt(mark, &value, sizeof value, &reason)) << mark << ": " << reason;
    EXPECT_EQ(value, static_cast<uint32_t>(mark ^ 0x5A5A5A5A)) << mark;
  }
  uint8_t zeros[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_TRUE(file->ReadAt((uint64_t{3} << 30), zeros, sizeof zeros, &reason));
  EXPECT_EQ(zeros[0] | zeros[7], 0);
  EXPECT_FALSE(file->ReadAt((uint64_t{5} << 30) - 2, zeros, sizeof zeros, &reason));
  file.reset();
  ::unlink(path.c_str());
}

}  // namespace
