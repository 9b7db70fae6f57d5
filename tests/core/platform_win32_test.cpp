// What the Windows file layer does that Wine alone does not show: the extended path form, the
// hidden folder of a run's temporaries, and a final name held open by another program.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "tests/support/scratch.h"

namespace {

using testkit::Bytes;

struct PathFormCase {
  const wchar_t* full;
  const wchar_t* extended;
};

TEST(ExtendedPath, LiftsTheLengthLimitOfAbsolutePaths) {
  const std::wstring longName(300, L'n');
  const PathFormCase cases[] = {
      {L"C:\\out\\voice\\se01.wav", L"\\\\?\\C:\\out\\voice\\se01.wav"},
      {L"z:\\tmp\\a", L"\\\\?\\z:\\tmp\\a"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"C:/out/voice/se01.wav", L"\\\\?\\C:\\out\\voice\\se01.wav"},
      {L"\\\\server\\share\\voice\\se01.wav", L"\\\\?\\UNC\\server\\share\\voice\\se01.wav"},
      {L"//server/share/a.wav", L"\\\\?\\UNC\\server\\share\\a.wav"},
      {L"\\\\?\\C:\\out\\a.wav", L"\\\\?\\C:\\out\\a.wav"},
      {L"\\\\?\\UNC\\server\\share\\a.wav", L"\\\\?\\UNC\\server\\share\\a.wav"},
      {L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},
      {L"relative\\a.wav", L"relative\\a.wav"},
      {L"\\rooted\\a.wav", L"\\rooted\\a.wav"},
      {L"C:drive-relative", L"C:drive-relative"},
      {L"", L""},
  };
  for (const PathFormCase& c : cases) {
    EXPECT_EQ(platform::ExtendedPath(c.full), c.extended) << platform::Narrow(c.full);
  }
  EXPECT_EQ(platform::ExtendedPath(L"C:\\" + longName + L"\\a.wav"), L"\\\\?\\C:\\" + longName + L"\\a.wav");
}

TEST(ExtendedPath, WidePathResolvesAsThePlainPathWould) {
  const PathFormCase cases[] = {
      {L"C:\\out\\..\\voice\\.\\se01.wav", L"\\\\?\\C:\\voice\\se01.wav"},
      {L"C:\\out\\voice. ", L"\\\\?\\C:\\out\\voice"},
      {L"\\\\server\\share\\x\\..\\a.wav", L"\\\\?\\UNC\\server\\share\\a.wav"},
  };
  for (const PathFormCase& c : cases) {
    EXPECT_EQ(platform::WidePath(platform::Narrow(c.full)), c.extended) << platform::Narrow(c.full);
  }
  std::wstring relative = platform::WidePath("se01.wav");
  EXPECT_EQ(relative.rfind(L"\\\\?\\", 0), 0u);
  EXPECT_EQ(relative.substr(relative.size() - 9), L"\\se01.wav");
}

DWORD Attributes(const std::string& path) { return GetFileAttributesW(platform::WidePath(path).c_str()); }

TEST(TemporaryFolder, HoldsTheTemporariesOfARunAndGoesWithIt) {
  testkit::ScratchFolder scratch;
  const std::string folder = scratch.path();
  std::string reason;
  {
    platform::TemporaryFolder temporaries(folder);
    EXPECT_TRUE(testkit::ListFolder(folder).empty()) << "made before the first write";
    ASSERT_EQ(platform::WriteFileAtomically(folder + "a.wav", "ab", 2, "c", 1, &reason), platform::Failure::kNone)
        << reason;
    std::vector<std::string> names = testkit::ListFolder(folder);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "a.wav");
    const std::string hidden = folder + names[0];
    EXPECT_EQ(names[0].rfind(".miruwav-", 0), 0u) << names[0];
    EXPECT_NE(Attributes(hidden) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_TRUE(testkit::ListFolder(hidden).empty());
    // The written file is an ordinary one, neither hidden nor temporary.
    EXPECT_EQ(Attributes(folder + "a.wav") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY), 0u);
    // A failed write leaves nothing in it either.
    CreateDirectoryW(platform::WidePath(folder + "taken.wav").c_str(), nullptr);
    EXPECT_EQ(platform::WriteFileAtomically(folder + "taken.wav", "x", 1, nullptr, 0, &reason),
              platform::Failure::kCreateFailed);
    EXPECT_TRUE(testkit::ListFolder(hidden).empty());
  }
  EXPECT_EQ(testkit::ListFolder(folder), (std::vector<std::string>{"a.wav", "taken.wav"}));
  EXPECT_EQ(testkit::ReadBytes(folder + "a.wav"), (Bytes{'a', 'b', 'c'}));
}

TEST(TemporaryFolder, IsRemovedBeforeTheProcessEndsAtOnce) {
  testkit::ScratchFolder scratch;
  std::string reason;
  platform::TemporaryFolder temporaries(scratch.path());
  ASSERT_EQ(platform::WriteFileAtomically(scratch.path() + "a.wav", "a", 1, nullptr, 0, &reason),
            platform::Failure::kNone);
  EXPECT_EQ(testkit::ListFolder(scratch.path()).size(), 2u);
  platform::RemoveTemporaryFolders();
  EXPECT_EQ(testkit::ListFolder(scratch.path()), std::vector<std::string>{"a.wav"});
}

// The temporary's name is never longer than the final one: a final name as long as the file
// system allows is written and replaced.
TEST(TemporaryFolder, FinalNamesOfTheLongestLengthAreWritten) {
  testkit::ScratchFolder scratch;
  const std::string name = std::string(251, 'n') + ".wav";
  std::string reason;
  for (const char* text : {"first", "second"}) {
    for (bool inRun : {false, true}) {
      std::unique_ptr<platform::TemporaryFolder> temporaries;
      if (inRun) temporaries = std::make_unique<platform::TemporaryFolder>(scratch.path());
      ASSERT_EQ(platform::WriteFileAtomically(scratch.path() + name, text, std::strlen(text), nullptr, 0, &reason),
                platform::Failure::kNone)
          << reason;
      EXPECT_EQ(testkit::ReadBytes(scratch.path() + name), Bytes(text, text + std::strlen(text)));
    }
  }
  EXPECT_EQ(testkit::ListFolder(scratch.path()), std::vector<std::string>{name});
}

// Another program holds the final file open without sharing for about a second; the rename is
// tried again until it goes through.
TEST(WriteFileAtomically, WaitsForAFinalNameHeldOpenForAMoment) {
  testkit::ScratchFolder scratch;
  const std::string path = scratch.path() + "held.wav";
  testkit::WriteBytes(path, {'o', 'l', 'd'});
  std::wstring command = L"\"" + platform::Widen(platform::FolderPart(platform::ModulePath()) + "hold_file.exe") +
                         L"\" \"" + platform::WidePath(path) + L"\" 1000";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  // Until the helper holds it, the file opens with full sharing.
  for (int tries = 0; tries < 1000; ++tries) {
    HANDLE probe = CreateFileW(platform::WidePath(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) break;
    CloseHandle(probe);
    Sleep(5);
  }
  DWORD stillRunning = 0;
  GetExitCodeProcess(process.hProcess, &stillRunning);
  ASSERT_EQ(stillRunning, STILL_ACTIVE) << "the helper could not hold the file";
  std::string reason;
  platform::TemporaryFolder temporaries(scratch.path());
  EXPECT_EQ(platform::WriteFileAtomically(path, "RIFF", 4, "data", 4, &reason), platform::Failure::kNone)
      << reason;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(testkit::ReadBytes(path), (Bytes{'R', 'I', 'F', 'F', 'd', 'a', 't', 'a'}));
}

}  // namespace
