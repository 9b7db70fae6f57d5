// Entry names: the CP932 walk for delimiters and dots, the extension rule and the decoding.
#include "convert/entry_name.h"

#include <gtest/gtest.h>

#include "platform/names.h"

namespace {

struct NameCase {
  const char* label;
  std::string name;    // CP932 bytes
  const char* file;    // UTF-8, or nullptr when the entry is skipped
};

// A case prints as its name, in test output and failure messages alike.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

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
        NameCase{"UnmappedSingleByte", "a\xA0", "a_A0.wav"},
        // Windows' code page 932 makes a lone 0x80 the control character U+0080; glibc refuses it.
        NameCase{"Lone80", "a\x80", "a_80.wav"},
        NameCase{"Lone80BeforeTheExtension", "\x80\x80.snd", "_80_80.wav"},
        NameCase{"TrailByte80", "\x83\x80", "ム.wav"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// Names Windows cannot hold: on Windows they are written under a safe name, elsewhere as they are.
struct SafeNameCase {
  const char* label;
  std::string name;       // CP932 entry name
  std::string onWindows;  // the file name written there (UTF-8)
  std::string elsewhere;
};

// A case prints as its name, in test output and failure messages alike.
void PrintTo(const SafeNameCase& c, std::ostream* os) { *os << c.label; }

class WindowsNames : public testing::TestWithParam<SafeNameCase> {};

TEST_P(WindowsNames, AreWrittenUnderASafeName) {
  std::optional<std::string> file = convert::WaveFileName(GetParam().name);
  ASSERT_TRUE(file.has_value());
#ifdef _WIN32
  EXPECT_EQ(*file, GetParam().onWindows);
  EXPECT_FALSE(platform::IsDeviceName(*file));
#else
  EXPECT_EQ(*file, GetParam().elsewhere);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsNames,
    testing::Values(
        SafeNameCase{"Device", "CON.snd", "_CON.wav", "CON.wav"},
        SafeNameCase{"DeviceWithTwoDots", "com1.se.dat", "_com1.se.wav", "com1.se.wav"},
        SafeNameCase{"DeviceNoExtension", "Nul", "_Nul.wav", "Nul.wav"},
        SafeNameCase{"DeviceTrailingSpaces", "aux  .x", "_aux  .wav", "aux  .wav"},
        SafeNameCase{"Printer", "PRN", "_PRN.wav", "PRN.wav"},
        SafeNameCase{"PortZero", "lpt0", "_lpt0.wav", "lpt0.wav"},
        SafeNameCase{"PortNine", "COM9.a", "_COM9.wav", "COM9.wav"},
        SafeNameCase{"ConsoleInput", "CONIN$", "_CONIN$.wav", "CONIN$.wav"},
        SafeNameCase{"ConsoleOutput", "conout$", "_conout$.wav", "conout$.wav"},
        SafeNameCase{"Clock", "CLOCK$", "_CLOCK$.wav", "CLOCK$.wav"},
        SafeNameCase{"PortTen", "COM10", "COM10.wav", "COM10.wav"},
        SafeNameCase{"LongerWord", "CONSOLE", "CONSOLE.wav", "CONSOLE.wav"},
        SafeNameCase{"LeadingSpace", " CON", " CON.wav", " CON.wav"},
        SafeNameCase{"DeviceInside", "xCON", "xCON.wav", "xCON.wav"},
        SafeNameCase{"Reserved", "a<b>c\"d|e?f*", "a_b_c_d_e_f_.wav", "a<b>c\"d|e?f*.wav"},
        SafeNameCase{"Controls", "\x01\t\n\x1F" "x", "____x.wav", "\x01\t\n\x1F" "x.wav"},
        SafeNameCase{"DeleteIsKept", "a\x7F", "a\x7F.wav", "a\x7F.wav"},
        SafeNameCase{"ReplacedBeforeTheDeviceTest", "CON?", "CON_.wav", "CON?.wav"},
        SafeNameCase{"DeviceAfterReplacement", "NUL\x1F.x", "NUL_.wav", "NUL\x1F.wav"},
        SafeNameCase{"Japanese", "\x83\x5C\x89\xB9", "ソ音.wav", "ソ音.wav"},
        // Only the whole name's trailing dots and spaces are changed, and a file's ends in .wav.
        SafeNameCase{"StemEndsInSpaces", "v2  ", "v2  .wav", "v2  .wav"},
        SafeNameCase{"StemEndsInDots", "v2...x", "v2...wav", "v2...wav"}),
    [](const testing::TestParamInfo<SafeNameCase>& info) { return std::string(info.param.label); });

TEST(WindowsNames, DeviceNamesAsTheSystemHasThem) {
  struct Case {
    const char* name;
    bool device;
  };
  const Case cases[] = {{"CON", true},       {"con.wav", true},   {"CON .wav", true},  {"COM\xC2\xB9.wav", true},
                        {"LPT\xC2\xB3", true}, {"COM\xC2\xB4", false}, {"COM", false},     {"LPTX.wav", false},
                        {"_CON.wav", false}, {".CON", false},     {"", false}};
  for (const Case& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(platform::IsDeviceName(c.name), c.device) << c.name;
    EXPECT_EQ(platform::SafeFileName(c.name), c.device ? std::string("_") + c.name : std::string(c.name));
#else
    EXPECT_FALSE(platform::IsDeviceName(c.name)) << c.name;
    EXPECT_EQ(platform::SafeFileName(c.name), c.name);
#endif
  }
}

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
