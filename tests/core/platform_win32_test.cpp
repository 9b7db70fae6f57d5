// What the Windows file layer does that Wine alone does not show: the extended path form, the
// hidden folder of a run's temporaries, a final name held open by another program, and a network
// share whose delayed write fails at the close; and the claim key against the system's own case.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/files_win32.h"
#include "platform/name_key.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "tests/support/memory_file.h"
#include "tests/support/scratch.h"

namespace {

using testkit::Bytes;

struct PathFormCase {
  const wchar_t* full;
  const wchar_t* extended;
};

// Two folder names that differ only where CharUpperBuffW (what NTFS compares) makes them equal
// share one claim key: every character of the Basic Multilingual Plane beside its upper case.
TEST(ClaimKey, JoinsWhatTheSystemTakesForOneName) {
  unsigned cased = 0;
  std::vector<std::string> apart;
  for (unsigned point = 1; point < 0x10000; ++point) {
    if (point >= 0xD800 && point <= 0xDFFF) continue;
    std::wstring upper(1, static_cast<wchar_t>(point));
    CharUpperBuffW(upper.data(), 1);
    if (upper[0] == static_cast<wchar_t>(point)) continue;
    ++cased;
    std::string original = platform::Narrow(std::wstring(1, static_cast<wchar_t>(point)));
    if (platform::ClaimKey(original) != platform::ClaimKey(platform::Narrow(upper))) apart.push_back(original);
  }
  EXPECT_EQ(apart, std::vector<std::string>());
  // The system's table is no empty one that agrees by having nothing to compare.
  EXPECT_GT(cased, 1000u);
}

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
    ASSERT_EQ(testkit::WriteAtomically(folder + "a.wav", "ab", "c", &reason), platform::Failure::kNone)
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
    EXPECT_EQ(testkit::WriteAtomically(folder + "taken.wav", "x", "", &reason),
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
  ASSERT_EQ(testkit::WriteAtomically(scratch.path() + "a.wav", "a", "", &reason),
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
      ASSERT_EQ(testkit::WriteAtomically(scratch.path() + name, text, "", &reason),
                platform::Failure::kNone)
          << reason;
      EXPECT_EQ(testkit::ReadBytes(scratch.path() + name), Bytes(text, text + std::strlen(text)));
    }
  }
  EXPECT_EQ(testkit::ListFolder(scratch.path()), std::vector<std::string>{name});
}

// Another program (hold_file) holding a file open without sharing, until the test lets it go.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childIn = nullptr;
    HANDLE childOut = nullptr;
    if (!CreatePipe(&childIn, &toChild_, &inherit, 0) || !CreatePipe(&fromChild_, &childOut, &inherit, 0)) return;
    SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = L"\"" + platform::Widen(platform::FolderPart(platform::ModulePath()) + "hold_file.exe") +
                           L"\" \"" + platform::WidePath(path) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
      process_ = process.hProcess;
      CloseHandle(process.hThread);
    }
    CloseHandle(childIn);
    CloseHandle(childOut);
    // Its word that it holds the file, or the end of the pipe when it could not.
    char said[5] = {};
    DWORD got = 0;
    DWORD total = 0;
    while (process_ && total < sizeof said &&
           ReadFile(fromChild_, said + total, sizeof said - total, &got, nullptr) && got > 0) {
      total += got;
    }
    holding_ = total == sizeof said && std::memcmp(said, "held\n", sizeof said) == 0;
  }

  // Lets go of the file and returns the helper's exit code.
  DWORD Release() {
    if (toChild_) CloseHandle(toChild_);
    toChild_ = nullptr;
    DWORD exitCode = 1;
    if (process_ && WaitForSingleObject(process_, INFINITE) == WAIT_OBJECT_0) GetExitCodeProcess(process_, &exitCode);
    return exitCode;
  }

  ~HeldFile() {
    Release();
    if (fromChild_) CloseHandle(fromChild_);
    if (process_) CloseHandle(process_);
  }

  bool holding() const { return holding_; }

 private:
  HANDLE toChild_ = nullptr;
  HANDLE fromChild_ = nullptr;
  HANDLE process_ = nullptr;
  bool holding_ = false;
};

// Whether the writer's temporary in the run's folder has become an ordinary file, which it does
// just before it is renamed over the final name.
bool TemporaryIsAtItsRename(const std::string& folder) {
  for (const std::string& entry : testkit::ListFolder(folder)) {
    if (entry.rfind(".miruwav-", 0) != 0) continue;
    for (const std::string& name : testkit::ListFolder(folder + entry + "\\")) {
      DWORD attributes = GetFileAttributesW(platform::WidePath(folder + entry + "\\" + name).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_HIDDEN)) return true;
    }
  }
  return false;
}

// Another program holds the final file open without sharing, as a scanner or a player does for a
// moment: the write stays at its rename while the file is held, and goes through once it is let go.
TEST(WriteFileAtomically, WaitsForAFinalNameHeldOpenForAMoment) {
  testkit::ScratchFolder scratch;
  const std::string path = scratch.path() + "held.wav";
  testkit::WriteBytes(path, {'o', 'l', 'd'});
  HeldFile held(path);
  ASSERT_TRUE(held.holding()) << "the helper could not hold the file";
  platform::TemporaryFolder temporaries(scratch.path());
  std::string reason;
  platform::Failure result = platform::Failure::kCreateFailed;
  std::atomic<bool> ended{false};
  std::thread writer([&] {
    result = testkit::WriteAtomically(path, "RIFF", "data", &reason);
    ended = true;
  });
  // Polled: the state lasts while the file is held, so no poll can step over it.
  while (!ended && !TemporaryIsAtItsRename(scratch.path())) Sleep(2);
  EXPECT_FALSE(ended) << "the write ended while the file was held: " << reason;
  EXPECT_EQ(held.Release(), 0u);
  writer.join();
  EXPECT_EQ(result, platform::Failure::kNone) << reason;
  EXPECT_EQ(testkit::ReadBytes(path), (Bytes{'R', 'I', 'F', 'F', 'd', 'a', 't', 'a'}));
}

TEST(OnNetwork, TellsSharesFromLocalVolumes) {
  testkit::ScratchFolder scratch;
  const struct {
    std::wstring path;
    bool network;
  } cases[] = {
      {L"\\\\?\\UNC\\server\\share\\a.wav", true},
      {L"\\\\?\\unc\\server\\share\\a.wav", true},
      {L"\\\\?\\C:\\a.wav", false},
      {platform::WidePath(scratch.path() + "a.wav"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::OnNetwork(c.path), c.network) << platform::Narrow(c.path);
}

// A close that fails as a delayed write on a share does; the handle is gone all the same.
BOOL WINAPI FailingClose(HANDLE handle) {
  CloseHandle(handle);
  SetLastError(ERROR_UNEXP_NET_ERR);
  return FALSE;
}

// The writer takes every path for a share while one lives.
class OnAShare {
 public:
  explicit OnAShare(bool closeFails) {
    platform::writerCalls.onNetwork = [](const std::wstring&) { return true; };
    if (closeFails) platform::writerCalls.closeHandle = FailingClose;
  }
  ~OnAShare() { platform::writerCalls = platform::WriterCalls(); }
};

// On a share the file is closed before it is renamed over the earlier one, so a close that fails
// leaves the earlier file byte for byte, and no temporary.
TEST(WriteFileAtomically, OnAShareAFailedCloseLeavesTheEarlierFile) {
  const Bytes earlier = {'o', 'l', 'd', 0, 0xFF};
  const Bytes written = {'R', 'I', 'F', 'F', 'd', 'a', 't', 'a'};
  const struct {
    const char* label;
    bool earlier;
    bool closeFails;
    platform::Failure expected;
  } cases[] = {
      {"EarlierFileKept", true, true, platform::Failure::kWriteFailed},
      {"NothingMade", false, true, platform::Failure::kWriteFailed},
      {"EarlierFileReplaced", true, false, platform::Failure::kNone},
      {"FileMade", false, false, platform::Failure::kNone},
  };
  for (const auto& c : cases) {
    for (bool inRun : {false, true}) {
      testkit::ScratchFolder scratch;
      const std::string path = scratch.path() + "a.wav";
      if (c.earlier) testkit::WriteBytes(path, earlier);
      std::string reason;
      platform::Failure result;
      {
        std::unique_ptr<platform::TemporaryFolder> temporaries;
        if (inRun) temporaries = std::make_unique<platform::TemporaryFolder>(scratch.path());
        OnAShare share(c.closeFails);
        result = testkit::WriteAtomically(path, "RIFF", "data", &reason);
      }
      std::string label = std::string(c.label) + (inRun ? " in a run" : "");
      EXPECT_EQ(result, c.expected) << label << ": " << reason;
      const Bytes expected = c.closeFails ? (c.earlier ? earlier : Bytes()) : written;
      EXPECT_EQ(testkit::ReadBytes(path), expected) << label;
      const bool stands = c.earlier || !c.closeFails;
      const std::vector<std::string> names = stands ? std::vector<std::string>{"a.wav"} : std::vector<std::string>();
      EXPECT_EQ(testkit::ListFolder(scratch.path()), names) << label;
    }
  }
}

}  // namespace
