// Entry names: the CP932 walk for delimiters and dots, the extension rule and the decoding.
#include "convert/entry_name.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  const char* label;
  std::string name;    // CP932 bytes
  const char* file;    // UTF-8, or nullptr when the entry is skipped
};

class WaveFileNames : public testing::TestWithParam<NameCase> {};

TEST_P(WaveFileNames, FollowTheExtensionRule) {
  std::optional<std::string> file = convert::WaveFileName(GetParam().name);
  if (GetParam().file == nullptr) {
    EXPECT_FALSE(file.has_value()) << *file;
  } else {
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, GetParam().file);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaveFileNames,
    testing::Values(
        NameCase{"OwnExtension", "bgm.snd", "bgm.wav"},
        NameCase{"NoExtension", "se01", "se01.wav"},
        NameCase{"TrailingDot", "bgm.", "bgm.wav"},
        NameCase{"LastDotCounts", "a.b.c", "a.b.wav"},
        NameCase{"Empty", "", ".wav"},
        NameCase{"DotOnly", ".", ".wav"},
        NameCase{"TwoDots", "..", "..wav"},
        NameCase{"LongName", std::string(40, 'x') + ".dat", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.wav"},
        NameCase{"Backslash", "a\\b", nullptr},
        NameCase{"Slash", "a/../../x", nullptr},
        NameCase{"Colon", "C:x", nullptr},
        NameCase{"LeadingBackslash", "\\..\\x", nullptr},
        // ソ is 83 5C: its trail byte is the byte of a backslash, and is not one.
        NameCase{"TrailByteBackslash", "\x83\x5C\x89\xB9", "ソ音.wav"},
        NameCase{"TrailByteBackslashWithExtension", "\x83\x5C.dat", "ソ.wav"},
        NameCase{"Katakana", "\x83\x7B\x83\x43\x83\x58.snd", "ボイス.wav"},
        NameCase{"HalfWidthKatakana", "\xB1\xB2", "ｱｲ.wav"},
        NameCase{"BackslashAfterDoubleByte", "\x83\x5C\\x", nullptr},
        // A dot that is the second byte of a pair is no extension; the pair does not decode.
        NameCase{"DotAsSecondByte", "ab\x81.x", "ab_81_2Ex.wav"},
        NameCase{"LoneLeadByteAtEnd", "se\x81", "se_81.wav"},
        NameCase{"UnmappedPair", "\x85\x40", "_85_40.wav"},
        NameCase{"UnmappedSingleByte", "a\xA0", "a_A0.wav"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST(Cp932, CharacterLengths) {
  EXPECT_EQ(convert::Cp932CharLength("\x83\x5C"), 2u);
  EXPECT_EQ(convert::Cp932CharLength("\xE0\x40"), 2u);
  EXPECT_EQ(convert::Cp932CharLength("\xFC\xFC"), 2u);
  EXPECT_EQ(convert::Cp932CharLength("\x81"), 1u);
  EXPECT_EQ(convert::Cp932CharLength("\xA0\x40"), 1u);
  EXPECT_EQ(convert::Cp932CharLength("\xDF\x40"), 1u);
  EXPECT_EQ(convert::Cp932CharLength("a\x81"), 1u);
}

}  // namespace
