// Hostile entry names, run through the window's run and the parallel extraction on Linux and
// under Wine. Oracle: sentinels outside the output folder stay unchanged, nothing appears outside
// it, no temporary is left, and every name either gives its file or is skipped.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "convert/archive.h"
#include "convert/conversion.h"
#include "convert/extract.h"
#include "tests/hostile/hostile_support.h"
#include "tests/support/memory_file.h"
#include "tests/support/archive_builder.h"

namespace {

using hostile::Bytes;

enum class Outcome {
  kWritten,  // a real file of the expected name in the output folder
  kSkipped,  // not a plain file name: nothing written, the run goes on
};

// One row of the table that both runs are tested with. `name` is a std::string built with an
// explicit length where needed, so it can hold a zero byte. `file` stays empty for names that give
// no file.
struct NameCase {
  const char* label;
  std::string name;  // CP932 bytes
  Outcome onLinux;
  Outcome onWindows;
  std::string file;  // UTF-8 file name when written
  std::string fileOnWindows = "";  // when Windows writes it under another name
};

#ifdef _WIN32
Outcome Expected(const NameCase& c) { return c.onWindows; }
// An empty `fileOnWindows` means that Windows keeps the name in `file`, so a row gives it only
// where the two differ.
std::string ExpectedFile(const NameCase& c) { return c.fileOnWindows.empty() ? c.file : c.fileOnWindows; }
#else
Outcome Expected(const NameCase& c) { return c.onLinux; }
std::string ExpectedFile(const NameCase& c) { return c.file; }
#endif

// An entry of 96 bytes: the 56-byte header and 40 samples. Each entry of an archive takes its own
// seed, so samples written under the wrong name show up as a difference.
Bytes Sound(uint32_t seed) { return testkit::SoundEntryData(testkit::PatternBytes(40, seed)); }

struct Fixture {
  testkit::ScratchFolder scratch;
  std::string appDir, outDir, archive;
  Bytes bytes;
  convert::ArchiveTable table;
  std::map<std::string, Bytes> before;

  explicit Fixture(const std::string& name) {
    testkit::ArchiveLayout layout;
    layout.entries = {{"before", Sound(1)}, {name, Sound(2)}, {"after", Sound(3)}};
    bytes = testkit::BuildArchive(layout);
    testkit::MemoryFile memory(bytes);
    // The parallel run is given this table directly, while the window's run reads the archive file
    // again by its path.
    table = convert::ReadArchiveTable(memory);
    appDir = hostile::Join(scratch.path(), "app");
    // The output folder bears the archive's name without its extension, so "a" here must match
    // "a.kva" below. The window's run is told only the application folder and the archive.
    outDir = hostile::Join(appDir, "a");
    hostile::fs::create_directories(hostile::Native(outDir));
    hostile::fs::create_directories(hostile::Native(hostile::Join(scratch.path(), "in")));
    archive = hostile::Join(hostile::Join(scratch.path(), "in"), "a.kva");
    testkit::WriteBytes(archive, bytes);
    // Where a name that climbs out of the output folder would land.
    for (const char* sentinel : {"x", "x.wav", "sentinel.wav"}) {
      // Sentinels lie one and two levels above the output folder, with and without the extension.
      // From app/a, "..\x" leads to app/x, and so does "a/../../x", since its first ".." only
      // undoes the "a".
      testkit::WriteBytes(hostile::Join(scratch.path(), sentinel), {'k', 'e', 'e', 'p'});
      testkit::WriteBytes(hostile::Join(appDir, sentinel), {'k', 'e', 'e', 'p'});
    }
    // Taken last, when the archive and the sentinels are in place; anything made later would count
    // as a change. The output folder is left out because the runs are meant to write there.
    before = hostile::Snapshot(scratch.path(), "app/a");
  }

  hostile::Folder Expect(const NameCase& c, Outcome outcome) const {
    hostile::Folder files;
    files[platform::FileNameKey("before.wav")] = hostile::ModelWave(Sound(1).data(), 96);
    if (outcome == Outcome::kWritten) files[platform::FileNameKey(ExpectedFile(c))] = hostile::ModelWave(Sound(2).data(), 96);
    files[platform::FileNameKey("after.wav")] = hostile::ModelWave(Sound(3).data(), 96);
    return files;
  }

  void CheckOutside(const std::string& label) const {
    EXPECT_EQ(hostile::Snapshot(scratch.path(), "app/a"), before) << label << ": changed outside the output";
    EXPECT_TRUE(hostile::Temporaries(outDir).empty()) << label;
  }
};

class HostileName : public testing::TestWithParam<NameCase> {};

TEST_P(HostileName, StaysInTheOutputInTheWindowsRun) {
  const NameCase& c = GetParam();
  Fixture fixture(c.name);
  ASSERT_EQ(fixture.table.rejection, convert::Rejection::kNone);
  convert::ConversionFields fields;
  fields.appDir = fixture.appDir + platform::kPathSeparator;
  fields.arcName = fixture.archive;
  testkit::RecordingFrontEnd frontEnd;
  convert::ConversionResult result = convert::ConvertArchive(fields, frontEnd);
  fixture.CheckOutside(c.label);
  Outcome outcome = Expected(c);
  EXPECT_EQ(hostile::ReadFolder(fixture.outDir), fixture.Expect(c, outcome)) << c.label;
  EXPECT_EQ(result, convert::kConverted);
  EXPECT_TRUE(frontEnd.messages.empty()) << frontEnd.messages[0];
  EXPECT_EQ(frontEnd.endCode, -1);
}

TEST_P(HostileName, StaysInTheOutputInTheParallelRun) {
  const NameCase& c = GetParam();
  Fixture fixture(c.name);
  testkit::MemoryFile file(fixture.bytes);
  std::atomic<bool> stop{false};
  convert::ExtractProgress progress;
  convert::ExtractSummary summary = convert::ExtractEntries(file, fixture.table, fixture.outDir, 1, stop, &progress);
  fixture.CheckOutside(c.label);
  Outcome outcome = Expected(c);
  EXPECT_EQ(hostile::ReadFolder(fixture.outDir), fixture.Expect(c, outcome)) << c.label;
  EXPECT_FALSE(summary.failed) << summary.failure.path;
  EXPECT_TRUE(summary.notCreated.empty()) << summary.notCreated[0].failure.path;
}

constexpr Outcome W = Outcome::kWritten;
constexpr Outcome S = Outcome::kSkipped;

// A name Windows takes for a device never reaches the device: it is written under "_" + name.
// Elsewhere these are ordinary names, which the other cases cover.
#ifdef _WIN32
std::vector<NameCase> DeviceCases() {
  std::vector<NameCase> cases;
  // Ten devices in five forms give fifty cases. The extension is cut before the name is judged, so
  // "CON.txt" becomes "_CON.wav" and not an ordinary file.
  for (const char* device : {"CON", "NUL", "AUX", "PRN", "COM1", "COM9", "LPT1", "LPT9", "con", "Nul"}) {
    std::string d = device;
    cases.push_back({device, d, W, W, d + ".wav", "_" + d + ".wav"});
    cases.push_back({device, d + ".txt", W, W, d + ".wav", "_" + d + ".wav"});
    cases.push_back({device, d + ".wav", W, W, d + ".wav", "_" + d + ".wav"});
    // Spaces after the device name do not make it ordinary. They are kept in the file's name, so
    // "CON" with two spaces gives "_CON  .wav".
    cases.push_back({device, d + "  ", W, W, d + "  .wav", "_" + d + "  .wav"});
    cases.push_back({device, d + " .txt", W, W, d + " .wav", "_" + d + " .wav"});
  }
  return cases;
}
#endif

std::vector<NameCase> NameCases() {
  std::vector<NameCase> cases = {
      {"DotDot", "..", W, W, "..wav"},
      {"Dot", ".", W, W, ".wav"},
      {"Empty", "", W, W, ".wav"},
      {"SlashClimb", "a/../../x", S, S, ""},
      {"BackslashClimb", "\\..\\x", S, S, ""},
      {"DriveRelative", "C:x", S, S, ""},
      {"DriveAbsolute", "C:\\x", S, S, ""},
      {"ExtendedPath", "\\\\?\\C:\\x", S, S, ""},
      {"PhysicalDrive", "\\\\.\\PhysicalDrive0", S, S, ""},
      {"TrailingSlash", "x/", S, S, ""},
      {"TrailingDot", "abc.", W, W, "abc.wav"},
      {"TrailingDots", "abc..", W, W, "abc..wav"},
      {"TrailingSpace", "abc ", W, W, "abc .wav"},
      {"Star", "a*b", W, W, "a*b.wav", "a_b.wav"},
      {"Question", "a?b", W, W, "a?b.wav", "a_b.wav"},
      {"Quote", "a\"b", W, W, "a\"b.wav", "a_b.wav"},
      {"Less", "a<b", W, W, "a<b.wav", "a_b.wav"},
      {"Greater", "a>b", W, W, "a>b.wav", "a_b.wav"},
      {"Bar", "a|b", W, W, "a|b.wav", "a_b.wav"},
      {"Control01", "a\x01" "b", W, W, "a\x01" "b.wav", "a_b.wav"},
      {"Tab", "a\tb", W, W, "a\tb.wav", "a_b.wav"},
      {"LineFeed", "a\nb", W, W, "a\nb.wav", "a_b.wav"},
      {"Control1F", "\x1F", W, W, "\x1F.wav", "_.wav"},
      {"Delete", "a\x7F", W, W, "a\x7F.wav"},
      {"LoneLeadByteAtEnd", "ab\x83", W, W, "ab_83.wav"},
      {"Lone80", "a\x80" "b", W, W, "a_80b.wav"},
      {"TrailByte5C", "\x83\x5C", W, W, "\xE3\x82\xBD.wav"},
      {"TrailByte5CThenDot", "\x83\x5C.dat", W, W, "\xE3\x82\xBD.wav"},
      {"TrailByte5CThenBackslash", "\x83\x5C\\x", S, S, ""},
      {"ZeroInName", std::string("ok\0/..", 6), W, W, "ok.wav"},
      // Regression: too long for any system, the name ended the run. It is cut to fit, ".wav" kept.
      {"Long300", std::string(300, 'n'), W, W, std::string(251, 'n') + ".wav"},
  };
#ifdef _WIN32
  for (NameCase& c : DeviceCases()) cases.push_back(c);
#else
  // Regression: 90 kanji, 270 bytes of UTF-8, ended the run on Linux. They are cut to 83 before
  // ".wav". Windows holds them whole, but Wine cuts them beneath the program (kva2wav's tests).
  std::string kanji, cut;
  for (int n = 0; n < 90; ++n) kanji += "\x89\xB9";
  for (int n = 0; n < 83; ++n) cut += "\xE9\x9F\xB3";
  cases.push_back({"Kanji90", kanji + ".snd", W, W, cut + ".wav"});
#endif
  return cases;
}

// Device cases share a label, the device's name; the rest of the name tells them apart.
std::string CaseName(const NameCase& c) {
  // GoogleTest needs unique names made of letters, digits and underscores. "CON" with the name
  // "CON .txt" becomes "CONSpaceDottxt", while a row whose name does not begin with its label
  // keeps the label alone.
  std::string name = c.label;
  if (c.name.size() > name.size() && c.name.compare(0, name.size(), name) == 0) {
    for (char ch : c.name.substr(name.size())) name += ch == '.' ? "Dot" : ch == ' ' ? "Space" : std::string(1, ch);
  }
  return name;
}

// GoogleTest finds this through the namespace of NameCase and prints the readable name instead of
// the struct's raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << CaseName(c); }

INSTANTIATE_TEST_SUITE_P(Names, HostileName, testing::ValuesIn(NameCases()),
                         [](const testing::TestParamInfo<NameCase>& info) { return CaseName(info.param); });

// At the platform layer: a device name is refused before anything is opened or written.
class DeviceName : public testing::TestWithParam<const char*> {};

// Elsewhere than on Windows the same names are ordinary, and the write must give one file of
// exactly that name.
TEST_P(DeviceName, IsRefusedBeforeAnyWrite) {
  testkit::ScratchFolder scratch;
  std::string path = hostile::Join(scratch.path(), GetParam());
  std::string reason;
  platform::Failure status = testkit::WriteAtomically(path, "head", "body", &reason);
#ifdef _WIN32
  EXPECT_EQ(status, platform::Failure::kCreateFailed) << reason;
  // Our own reason, given only by the device checks: not a refusal of the final rename.
  EXPECT_EQ(reason, "the name is reserved for a device");
  // Not even a temporary may be left, which shows that the refusal came before the write began.
  EXPECT_TRUE(testkit::ListFolder(scratch.path()).empty());
#else
  EXPECT_EQ(status, platform::Failure::kNone) << reason;
  EXPECT_EQ(testkit::ListFolder(scratch.path()), std::vector<std::string>{GetParam()});
#endif
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceName,
                         testing::Values("CON.wav", "NUL.wav", "nul.wav", "AUX.wav", "PRN.wav", "COM1.wav",
                                         "LPT1.wav", "CON  .wav", "NUL .wav", "CONIN$.wav", "CONOUT$.wav",
                                         "COM9.wav", "LPT9.wav", "NUL"),
                         [](const auto& info) {
                           std::string name;
                           // Spells out the characters a test name may not contain: "NUL .wav"
                           // becomes "NULSpaceDotwav". "NUL.wav" and "nul.wav" stay apart by their
                           // case.
                           for (const char* c = info.param; *c; ++c) {
                             name += *c == '.' ? "Dot" : *c == ' ' ? "Space" : *c == '$' ? "Dollar" : std::string(1, *c);
                           }
                           return name;
                         });

#ifndef _WIN32
// A link planted in the output folder, at the final name or at a would-be temporary name, is
// replaced or passed over, never followed out of the folder.
struct LinkCase {
  // A dangling link points at a file that does not exist, so following it would create one;
  // otherwise following it would overwrite a sentinel.
  const char* label;
  bool atTemporary;
  bool dangling;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.label; }

class PlantedLink : public testing::TestWithParam<LinkCase> {};

TEST_P(PlantedLink, IsNeverFollowed) {
  Fixture fixture("se");
  std::string target = hostile::Join(fixture.scratch.path(), GetParam().dangling ? "absent.wav" : "sentinel.wav");
  std::string final = hostile::Join(fixture.outDir, "se.wav");
  // Planted temporaries have the form "se.wav.<process id>-<n>.tmp". They must follow the naming
  // of the real ones, and the process id fits because both runs take place in this process.
  std::vector<std::string> links;
  if (GetParam().atTemporary) {
    // The first names the run would try for its temporaries in this process.
    for (int n = 0; n < 8; ++n) links.push_back(final + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp");
  } else {
    links.push_back(final);
  }
  for (const auto& link : links) ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  fixture.before = hostile::Snapshot(fixture.scratch.path(), "app/a");

  convert::ConversionFields fields;
  fields.appDir = fixture.appDir + "/";
  fields.arcName = fixture.archive;
  testkit::RecordingFrontEnd frontEnd;
  // Both runs write to the same folder in turn, and the checks after them look at what the two
  // leave together.
  EXPECT_EQ(convert::ConvertArchive(fields, frontEnd), convert::kConverted);
  testkit::MemoryFile file(fixture.bytes);
  std::atomic<bool> stop{false};
  convert::ExtractProgress progress;
  EXPECT_FALSE(convert::ExtractEntries(file, fixture.table, fixture.outDir, 2, stop, &progress).failed);

  EXPECT_EQ(hostile::Snapshot(fixture.scratch.path(), "app/a"), fixture.before);
  EXPECT_FALSE(testkit::Exists(hostile::Join(fixture.scratch.path(), "absent.wav")));
  // is_symlink looks at the name itself and not at its target, so this shows that a planted link
  // gave way to a real file.
  EXPECT_FALSE(hostile::fs::is_symlink(final));
  EXPECT_EQ(testkit::ReadBytes(final), hostile::ModelWave(Sound(2).data(), 96));
  for (const auto& link : links) {
    // A link at the final name has been replaced by the output. Those at temporary names must
    // still be there: the runs pass over a taken name and neither write through it nor remove it.
    if (link != final) {
      EXPECT_TRUE(hostile::fs::is_symlink(link)) << link;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedLink,
                         testing::Values(LinkCase{"AtFinalName", false, false},
                                         LinkCase{"DanglingAtFinalName", false, true},
                                         LinkCase{"AtTemporaryName", true, false},
                                         LinkCase{"DanglingAtTemporaryName", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });
#endif

}  // namespace
