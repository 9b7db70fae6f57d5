// The key folders are claimed under: names that differ in case or only in Unicode's composed and
// decomposed forms are one, everything else stays apart; the same on every system.
#include "platform/name_key.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct KeyCase {
  const char* label;
  const char* a;
  const char* b;
  bool same;
};

const KeyCase kKeyCases[] = {
    {"ascii_case", "Voice01", "vOICE01", true},
    {"latin_accents_in_case", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},
    {"composed_and_decomposed", "\xC3\xA9", "e\xCC\x81", true},
    {"decomposed_capital_and_composed_small", "E\xCC\x81", "\xC3\xA9", true},
    {"kana_voiced_mark", "\xE3\x83\x9C\xE3\x82\xA4\xE3\x82\xB9", "\xE3\x83\x9B\xE3\x82\x99\xE3\x82\xA4\xE3\x82\xB9", true},
    {"hangul_syllable_and_its_jamo", "\xED\x95\x9C", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", true},
    {"marks_in_either_order", "a\xCC\xA3\xCC\x81", "a\xCC\x81\xCC\xA3", true},
    {"angstrom_sign_and_ring", "\xE2\x84\xAB", "\xC3\xA5", true},
    {"fullwidth_letters", "\xEF\xBD\x81", "\xEF\xBC\xA1", true},
    {"circled_letters", "\xE2\x93\x90", "\xE2\x92\xB6", true},
    {"greek_final_sigma", "\xCF\x82", "\xCE\xA3", true},
    {"sharp_s_folds_to_ss", "stra\xC3\x9F" "e", "STRASSE", true},
    {"outside_the_basic_plane", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", true},
    {"bytes_that_are_no_utf8_stay", "a\xFF", "A\xFF", true},
    {"acute_is_not_grave", "e\xCC\x81", "e\xCC\x80", false},
    {"mark_order_that_matters", "a\xCC\x81\xCC\x80", "a\xCC\x80\xCC\x81", false},
    {"kana_has_no_case", "\xE3\x81\x82", "\xE3\x82\xA2", false},
    {"halfwidth_kana_is_not_fullwidth", "\xEF\xBD\xB1", "\xE3\x82\xA2", false},
    {"question_mark_is_not_underscore", "a?", "a_", false},
    {"a_number_is_another_name", "voice", "voice (2)", false},
    {"a_stray_byte_is_not_its_latin1_letter", "\xFF", "\xC3\xBF", false},
    {"dot_names_and_underscores", ".", "_", false},
};

// A case prints as its name, in test output and failure messages alike.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.label; }

class ClaimKeys : public testing::TestWithParam<KeyCase> {};

// One key for what a file system may take for one name.
TEST_P(ClaimKeys, Compare) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(platform::ClaimKey(c.a) == platform::ClaimKey(c.b), c.same) << c.a << " " << c.b;
  // The key is its own key, so that a key compared with a key of it agrees.
  EXPECT_EQ(platform::ClaimKey(platform::ClaimKey(c.a)), platform::ClaimKey(c.a));
}

INSTANTIATE_TEST_SUITE_P(Names, ClaimKeys, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.label); });

// The key is composed: a decomposed name's key is its composed form, folded.
TEST(ClaimKey, IsComposedAndFolded) {
  EXPECT_EQ(platform::ClaimKey("E\xCC\x81" "COLE"), "\xC3\xA9" "cole");
  EXPECT_EQ(platform::ClaimKey("\xE3\x83\x9B\xE3\x82\x99"), "\xE3\x83\x9C");
  EXPECT_EQ(platform::ClaimKey(""), "");
  EXPECT_EQ(platform::ClaimKey(std::string("a\0B", 3)), std::string("a\0b", 3));
}

}  // namespace
