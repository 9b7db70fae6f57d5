// The file layer of the running system: positional reads past 4 GiB, output that appears
// whole or not at all, names outside ASCII, and the program's own path.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "tests/support/memory_file.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;
using testkit::Bytes;

TEST(InputFile, ReadsAtPositionsBeyondFourGiB) {
  testkit::ScratchFolder folder;
  std::string path = folder.path() + "sparse.bin";
  // An offset cut to 32 bits would come out as 12345, inside the gap before the text, and the read
  // would not give "tail".
  const uint64_t far = (uint64_t{1} << 32) + 12345;
  {
    std::ofstream out(fs::u8path(path), std::ios::binary);
    // Seeking past the end before writing leaves a gap that reads as zeros, which file systems
    // with sparse files need not store. The inner block closes the stream, so the text is written
    // out before the file is opened for reading.
    out.seekp(static_cast<std::streamoff>(far));
    out.write("tail", 4);
  }
  std::string reason;
  auto file = platform::OpenInputFile(path, &reason);
  ASSERT_TRUE(file) << reason;
  EXPECT_EQ(file->Size(), far + 4);
  char got[4] = {};
  ASSERT_TRUE(file->ReadAt(far, got, 4, &reason)) << reason;
  EXPECT_EQ(std::string(got, 4), "tail");
  // Only three bytes remain from here, and a read that cannot be filled fails as a whole instead
  // of giving a part.
  EXPECT_FALSE(file->ReadAt(far + 1, got, 4, &reason));
  EXPECT_FALSE(reason.empty());
}

TEST(InputFile, MissingFileAndFolderAreNotOpened) {
  testkit::ScratchFolder folder;
  std::string reason;
  EXPECT_FALSE(platform::OpenInputFile(folder.path() + "missing.kva", &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(platform::OpenInputFile(folder.path(), &reason));
}

#ifndef _WIN32
// Regression: a FIFO that no one writes to was opened for reading, which waits for a writer for
// ever. Nothing but a regular file is opened, and none of these is waited on.
TEST(InputFile, FifoSocketAndDeviceAreRefusedAtOnce) {
  testkit::ScratchFolder folder;
  const std::string fifo = folder.path() + "pipe.kva";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = folder.path() + "socket.kva";
  int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  for (const std::string& path : {fifo, socketPath, std::string("/dev/null")}) {
    auto opened = std::async(std::launch::async, [path] {
      std::string reason;
      bool got = platform::OpenInputFile(path, &reason) != nullptr;
      return std::make_pair(got, reason);
    });
    if (opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << path << " is still being opened after 60 s";
      // A writer ends the wait, so that the test program can end.
      int writer = ::open(fifo.c_str(), O_RDWR);
      opened.wait();
      ::close(writer);
    }
    auto [got, reason] = opened.get();
    EXPECT_FALSE(got) << path;
    EXPECT_FALSE(reason.empty()) << path;
  }
  ::close(listening);
}
#endif

TEST(WriteFileAtomically, WritesBothPartsAndLeavesOnlyTheFinalFile) {
  testkit::ScratchFolder folder;
  // In Shift-JIS the second byte of ソ is 0x5C, the backslash, so a name that passed through that
  // code page and was handled byte by byte could be split here.
  std::string path = folder.path() + "ソ音.wav";
  std::string reason;
  ASSERT_EQ(testkit::WriteAtomically(path, "head", "body!", &reason), platform::Failure::kNone)
      << reason;
  EXPECT_EQ(testkit::ReadBytes(path), (Bytes{'h', 'e', 'a', 'd', 'b', 'o', 'd', 'y', '!'}));
  // The wide API and the UTF-8 side agree on the name.
  EXPECT_EQ(testkit::ListFolder(folder.path()), (std::vector<std::string>{"ソ音.wav"}));
  // Shorter than the first text and with an empty body: the nine bytes of before must be replaced,
  // not written over from the start, or their end would remain.
  ASSERT_EQ(testkit::WriteAtomically(path, "new", "", &reason), platform::Failure::kNone);
  EXPECT_EQ(testkit::ReadBytes(path), (Bytes{'n', 'e', 'w'}));
}

// A file held whole in memory, as the entry step writes one of up to a mebibyte: it replaces an
// earlier file, and where it cannot be made the earlier one stays.
TEST(WriteFileAtomically, WritesAFileHeldInMemory) {
  testkit::ScratchFolder folder;
  std::string path = folder.path() + "se.wav";
  testkit::WriteBytes(path, Bytes{'o', 'l', 'd'});
  const Bytes whole = testkit::PatternBytes(300000, 5);
  std::string reason;
  ASSERT_EQ(platform::WriteFileAtomically(path, whole.data(), whole.size(), &reason), platform::Failure::kNone)
      << reason;
  EXPECT_EQ(testkit::ReadBytes(path), whole);
  EXPECT_EQ(testkit::ListFolder(folder.path()), (std::vector<std::string>{"se.wav"}));
  // A folder under the final name cannot be replaced by a file, so this write fails however good
  // its data is.
  fs::create_directory(fs::u8path(folder.path() + "taken.wav"));
  EXPECT_EQ(platform::WriteFileAtomically(folder.path() + "taken.wav", whole.data(), whole.size(), &reason),
            platform::Failure::kCreateFailed);
  // A temporary left behind by the failed write would show up as a third name.
  EXPECT_EQ(testkit::ListFolder(folder.path()), (std::vector<std::string>{"se.wav", "taken.wav"}));
}

// A name as long as the system holds replaces an earlier file of that name: the temporary it is
// written under first is cut to fit beside it.
TEST(WriteFileAtomically, ReplacesAFileWhoseNameIsAsLongAsTheSystemHolds) {
  testkit::ScratchFolder folder;
  // 251 bytes of UTF-8, and 251 UTF-16 units: the limit of Linux and of Windows with ".wav".
  const std::string names[] = {std::string(251, 'n') + ".wav", std::string(248, 'n') + "\xE9\x9F\xB3.wav"};
  for (const std::string& name : names) {
    const std::string path = folder.path() + name;
    std::string reason;
    ASSERT_EQ(testkit::WriteAtomically(path, "first", "", &reason), platform::Failure::kNone) << reason;
    ASSERT_EQ(testkit::WriteAtomically(path, "second", "", &reason), platform::Failure::kNone) << reason;
    EXPECT_EQ(testkit::ReadBytes(path), (Bytes{'s', 'e', 'c', 'o', 'n', 'd'}));
  }
  std::vector<std::string> sorted(std::begin(names), std::end(names));
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(testkit::ListFolder(folder.path()), sorted);
}

TEST(WriteFileAtomically, FailureLeavesTheEarlierFileAndNoTemporary) {
  testkit::ScratchFolder folder;
  std::string reason;
  // The writer does not make missing parent folders; that is left to the caller.
  EXPECT_EQ(testkit::WriteAtomically(folder.path() + "missing" + platform::kPathSeparator + "a.wav", "x", "",
                                     &reason),
            platform::Failure::kCreateFailed);
  EXPECT_FALSE(reason.empty());
  fs::create_directory(fs::u8path(folder.path() + "taken.wav"));
  EXPECT_EQ(testkit::WriteAtomically(folder.path() + "taken.wav", "x", "", &reason),
            platform::Failure::kCreateFailed);
  EXPECT_EQ(testkit::ListFolder(folder.path()), (std::vector<std::string>{"taken.wav"}));
}

// The body comes from a file at an offset, in pieces, whether the file is on disk (where the
// kernel may copy it itself) or in memory; a body that runs past the end of its file is a read
// failure, which leaves the earlier file and no temporary.
TEST(WriteFileAtomically, CopiesTheBodyFromAFileInPieces) {
  testkit::ScratchFolder folder;
  const uint64_t piece = platform::kCopyPiece;
  // More than three pieces, so that the cases below can start and end inside a piece and still
  // span whole ones.
  const Bytes source = testkit::PatternBytes(3 * piece + 100, 7);
  testkit::WriteBytes(folder.path() + "source.kva", source);
  std::unique_ptr<platform::InputFile> onDisk = platform::OpenInputFile(folder.path() + "source.kva", nullptr);
  ASSERT_TRUE(onDisk);
  testkit::MemoryFile inMemory(source);
  const Bytes earlier = {'o', 'l', 'd'};
  const struct {
    const char* label;
    // Not owned: onDisk and inMemory have to outlive the table.
    const platform::InputFile* file;
    uint64_t offset;
    uint64_t size;
    platform::Failure expected;
  } cases[] = {
      {"WholeFromDisk", onDisk.get(), 0, source.size(), platform::Failure::kNone},
      {"PiecesFromDisk", onDisk.get(), 5, 2 * piece + 3, platform::Failure::kNone},
      {"PiecesFromMemory", &inMemory, 5, 2 * piece + 3, platform::Failure::kNone},
      {"NothingFromDisk", onDisk.get(), 9, 0, platform::Failure::kNone},
      {"PastTheEndOnDisk", onDisk.get(), piece + 1, source.size(), platform::Failure::kReadFailed},
      {"PastTheEndInMemory", &inMemory, piece + 1, source.size(), platform::Failure::kReadFailed},
  };
  // The cases at offset 5 copy two whole pieces and 3 bytes more. Those past the end start at
  // piece + 1 and find 2 * piece + 99 bytes before the source runs out, so the failure comes with
  // data still to be had, not at an offset already outside the file.
  for (const auto& c : cases) {
    const std::string path = folder.path() + "out.wav";
    // Put back for each case, since a case that succeeds replaces it and the next one may have to
    // find it unchanged.
    testkit::WriteBytes(path, earlier);
    std::string reason;
    EXPECT_EQ(platform::WriteFileAtomically(path, "head", 4, *c.file, c.offset, c.size, &reason), c.expected)
        << c.label << ": " << reason;
    // On failure the old bytes are expected. On success it is the four bytes of the head and then
    // the asked range of the source, so a size of 0 leaves the head alone.
    Bytes expected = earlier;
    if (c.expected == platform::Failure::kNone) {
      expected = {'h', 'e', 'a', 'd'};
      expected.insert(expected.end(), source.begin() + c.offset, source.begin() + c.offset + c.size);
    }
    EXPECT_EQ(testkit::ReadBytes(path), expected) << c.label;
    EXPECT_EQ(testkit::ListFolder(folder.path()), (std::vector<std::string>{"out.wav", "source.kva"})) << c.label;
  }
}

TEST(Folders, OneLevelOrWithParents) {
  testkit::ScratchFolder folder;
  std::string sep(1, platform::kPathSeparator);
  EXPECT_TRUE(platform::CreateFolder(folder.path() + "one"));
  // A folder that is already there counts as success.
  EXPECT_TRUE(platform::CreateFolder(folder.path() + "one"));
  // Has to come before CreateFolders below, which makes "a"; with the parent in place this call
  // would no longer show that one level is the limit.
  EXPECT_FALSE(platform::CreateFolder(folder.path() + "a" + sep + "b"));
  std::string reason;
  EXPECT_TRUE(platform::CreateFolders(folder.path() + "a" + sep + "b" + sep + "c", &reason)) << reason;
  EXPECT_TRUE(fs::is_directory(fs::u8path(folder.path() + "a" + sep + "b" + sep + "c")));
  testkit::WriteBytes(folder.path() + "file", {});
  // An existing name is enough only if it is a folder: a file in its place fails, and so does a
  // path that leads through it.
  EXPECT_FALSE(platform::CreateFolder(folder.path() + "file"));
  EXPECT_FALSE(platform::CreateFolders(folder.path() + "file" + sep + "x", &reason));
}

TEST(Folders, ListFilesGivesTheFilesDirectlyInside) {
  testkit::ScratchFolder folder;
  std::string sep(1, platform::kPathSeparator);
  for (const char* name : {"b.kva", "ソ音.KVA", "a.txt"}) testkit::WriteBytes(folder.path() + name, {});
  // A folder named like an archive, with a file inside: neither may be listed, so entries are told
  // apart by kind, not by name, and inner folders are not entered.
  ASSERT_TRUE(platform::CreateFolder(folder.path() + "inner.kva"));
  testkit::WriteBytes(folder.path() + "inner.kva" + sep + "deep.kva", {});
  std::vector<std::string> names;
  ASSERT_EQ(platform::ListFiles(folder.path(), &names), platform::FolderListing::kListed);
  // The test relies on no order from ListFiles, so it sorts before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.kva", "ソ音.KVA"}));
  // Without the final delimiter, the same.
  ASSERT_EQ(platform::ListFiles(folder.path().substr(0, folder.path().size() - 1), &names),
            platform::FolderListing::kListed);
  // Still three and not six: the call replaces what the vector held from the listing before.
  EXPECT_EQ(names.size(), 3u);
  ASSERT_TRUE(platform::CreateFolder(folder.path() + "empty"));
  // An empty folder is a successful listing with no names, unlike a file or a missing path, which
  // are both kNotAFolder.
  EXPECT_EQ(platform::ListFiles(folder.path() + "empty", &names), platform::FolderListing::kListed);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(platform::ListFiles(folder.path() + "b.kva", &names), platform::FolderListing::kNotAFolder);
  EXPECT_EQ(platform::ListFiles(folder.path() + "missing", &names), platform::FolderListing::kNotAFolder);
}

TEST(ModulePath, NamesTheRunningTestProgram) {
  std::string path = platform::ModulePath();
  std::string name = platform::FileNamePart(path);
  // Compares just the first ten characters, so an ending such as .exe does not matter.
  EXPECT_EQ(name.compare(0, 10, "core_tests"), 0) << path;
  EXPECT_TRUE(fs::exists(fs::u8path(path)));
}

struct PathCase {
  std::string path, fileName, withoutExtension;
};

TEST(PathRoutines, FileNamePartAndExtension) {
  std::string s(1, platform::kPathSeparator);
  // Only the last dot of the file name counts: "x.tar.kva" keeps "x.tar", and the dot in the
  // folder "a.b" is left alone. A name that is all extension leaves the folder with its separator.
  const PathCase cases[] = {
      {s + "a" + s + "voice.kva", "voice.kva", s + "a" + s + "voice"},
      {s + "a.b" + s + "voice", "voice", s + "a.b" + s + "voice"},
      {"x.tar.kva", "x.tar.kva", "x.tar"},
      {s + "d" + s + ".kva", ".kva", s + "d" + s},
      {"ソ音.kva", "ソ音.kva", "ソ音"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::FileNamePart(c.path), c.fileName) << c.path;
    EXPECT_EQ(platform::RemoveExtension(c.path), c.withoutExtension) << c.path;
  }
}

// The folder an archive's sounds go to: its base name, which on Windows follows the rule of file
// names, so that the folder made is the one the files' paths name and never a device.
TEST(PathRoutines, OutputFolderOfAnArchive) {
  struct Case {
    const char* archive;
    const char* onWindows;
    const char* elsewhere;
  };
  const Case cases[] = {
      {"voice.kva", "voice", "voice"},      {"a .kva", "a_", "a "},         {"a..kva", "a_", "a."},
      {"a. .kva", "a__", "a. "},            {"v2.x..kva", "v2.x_", "v2.x."}, {"..kva", "_", "_"},
      {"CON.kva", "_CON", "CON"},           {"nul.kva", "_nul", "nul"},     {"COM1.kva", "_COM1", "COM1"},
      {"Con.x.kva", "_Con.x", "Con.x"},     {"CON .kva", "CON_", "CON "},   {"CON..kva", "CON_", "CON."},
      {"a?b.kva", "a_b", "a?b"},            {"ソ音.kva", "ソ音", "ソ音"},    {"...kva", "__", "__"},
      {"....kva", "___", "..."},
  };
  std::string s(1, platform::kPathSeparator);
  std::string root = s + "out";
  for (const Case& c : cases) {
#ifdef _WIN32
    std::string folder = c.onWindows;
#else
    std::string folder = c.elsewhere;
#endif
    EXPECT_EQ(platform::OutputFolder(root, s + "in" + s + c.archive), root + s + folder) << c.archive;
  }
  EXPECT_EQ(platform::OutputFolder(root, s + "in" + s + ".kva"), root);
}

}  // namespace
