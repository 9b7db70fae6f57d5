// GetDataDir against the headless registry: the value as it is stored, the sub-path appended,
// missing keys and values, and the failure for a value of another type.
#include <gtest/gtest.h>

#include "tests/ui/form_fixture.h"
#include "ui/failure.h"
#include "ui/registry.h"

namespace formtest {
namespace {

// Checks how the form turns the InstallDir registry value into its data folder path. Each table
// row sets up the headless registry, starts the form, calls GetDataDir, then compares the result,
// the caller's text and the logged registry access. Separate tests cover the exception for a value
// of an unusable type and the key handling of TRegistry itself.
struct DataDirCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* title;
  bool keyPresent;
  bool valuePresent;
  uint32_t type;
  std::string value;
  bool found;
  std::string path;  // what the caller's text holds afterwards
};

// A marker no lookup yields, so a path left alone can be told from one set to empty.
const std::string kUntouched = "untouched";

class DataDirTest : public FormTest, public testing::WithParamInterface<DataDirCase> {};

TEST_P(DataDirTest, ReadsTheInstallFolder) {
  const DataDirCase& lookup = GetParam();
  // Set apart from the value so that a key without the value can be tested.
  if (lookup.keyPresent) ui::headless::AddRegistryKey(kGameKey);
  if (lookup.valuePresent) ui::headless::SetRegistryValue(kGameKey, "InstallDir", lookup.type, lookup.value);
  TForm1* form = Start();

  std::string path = kUntouched;
  EXPECT_EQ(form->GetDataDir(path), lookup.found);
  // The exact list also proves that the key is opened just once.
  EXPECT_EQ(path, lookup.path);
  // Opened for reading only, and never created.
  EXPECT_EQ(Only({"regopen"}), (Lines{"regopen " + kGameKey + " read"}));
  EXPECT_EQ(ui::headless::RegistryKeyExists(kGameKey), lookup.keyPresent);
}

// The sub-path is joined without looking at the value's end: "C:\Game" gives "C:\Game\Miru\Data\",
// while "C:\Game\" keeps both backslashes. An empty value still counts as found and gives the
// sub-path alone. Binary type with no data passes as empty text, unlike the four-byte number in
// the next test.
INSTANTIATE_TEST_SUITE_P(
    Lookups, DataDirTest,
    testing::Values(
        DataDirCase{"Plain", true, true, ui::kRegSz, "C:\\Game", true, "C:\\Game\\Miru\\Data\\"},
        DataDirCase{"TrailingBackslashDoubles", true, true, ui::kRegSz, "C:\\Game\\", true,
                    "C:\\Game\\\\Miru\\Data\\"},
        DataDirCase{"EmptyValue", true, true, ui::kRegSz, "", true, "\\Miru\\Data\\"},
        DataDirCase{"ExpandableTakenLiterally", true, true, ui::kRegExpandSz, "%ProgramFiles%\\Miru", true,
                    "%ProgramFiles%\\Miru\\Miru\\Data\\"},
        DataDirCase{"OtherTypeWithoutData", true, true, ui::kRegBinary, "", true, "\\Miru\\Data\\"},
        DataDirCase{"ValueAbsent", true, false, ui::kRegSz, "", false, kUntouched},
        DataDirCase{"KeyAbsent", false, false, ui::kRegSz, "", false, kUntouched}),
    [](const testing::TestParamInfo<DataDirCase>& info) { return std::string(info.param.title); });

TEST_F(FormTest, DataDirOfAnotherTypeRaisesTheRegistryFailure) {
  // The explicit length keeps the three zero bytes, at the first of which a plain C string would
  // end.
  ui::headless::SetRegistryValue(kGameKey, "InstallDir", ui::kRegDword, std::string("\x05\0\0\0", 4));
  TForm1* form = Start();
  std::string path = kUntouched;
  try {
    form->GetDataDir(path);
    // Reached only if the call returns normally.
    ADD_FAILURE() << "no failure raised";
  } catch (const ui::Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), "'InstallDir' のデータ型が不正です");
  }
  // The failure must also leave the caller's text as it was.
  EXPECT_EQ(path, kUntouched);
}

TEST_F(FormTest, RegistryKeysCompareWithoutCaseAndOpenOnlyWhenAsked) {
  // Stored in lower case without outer backslashes, then opened below in mixed case with them, so
  // both differences must be ignored.
  ui::headless::SetRegistryValue("software\\tarven\\miru", "InstallDir", ui::kRegSz, "D:\\M");
  ui::TRegistry registry(ui::RegistryAccess::kRead);
  // The value exists, but no key is open yet.
  EXPECT_FALSE(registry.ValueExists("InstallDir"));
  EXPECT_TRUE(registry.OpenKey("\\Software\\TARVEN\\MIRU\\", false));
  EXPECT_TRUE(registry.ValueExists("InstallDir"));
  EXPECT_FALSE(registry.ValueExists("installdir_"));
  EXPECT_EQ(registry.ReadString("InstallDir"), "D:\\M");
  registry.CloseKey();
  EXPECT_FALSE(registry.ValueExists("InstallDir"));
  // With false a missing key is refused and not created; the same call with true below creates it.
  EXPECT_FALSE(registry.OpenKey("Software\\Other", false));
  EXPECT_FALSE(ui::headless::RegistryKeyExists("Software\\Other"));
  EXPECT_TRUE(registry.OpenKey("Software\\Other", true));
  EXPECT_TRUE(ui::headless::RegistryKeyExists("Software\\Other"));
}

}  // namespace
}  // namespace formtest
