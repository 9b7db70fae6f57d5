// The window's run, ConvertArchive, over an archive file written from the input, with the tests'
// recording front end. Bytes 28-31 of the header, which the format ignores, can ask the front end to press
// stop at a given message processing: 5A in the low byte, the call number in the next.
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/conversion.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/memory_file.h"
#include "tests/support/recording_front_end.h"

using fuzzkit::Check;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = fuzzkit::ScratchRoot();
  fs::path appDir = root / "app";
  fs::path archive = root / "a.kva";
  fs::create_directories(appDir);
  {
    std::FILE* out = std::fopen(archive.c_str(), "wb");
    Check(out && std::fwrite(data, 1, size, out) == size && std::fclose(out) == 0, "cannot write the archive");
  }
  testkit::MemoryFile memory(data, size);
  convert::ArchiveTable table = convert::ReadArchiveTable(memory);

  convert::ConversionFields fields;
  fields.appDir = appDir.string() + "/";
  fields.arcName = archive.string();
  testkit::RecordingFrontEnd frontEnd;
  const int stopAt = size >= 32 && data[28] == 0x5A ? data[29] & 15 : -1;
  frontEnd.onProcessMessages = [&](int processed) {
    if (processed == stopAt) fields.stopFlag = true;
  };
  convert::ConversionResult result = convert::ConvertArchive(fields, frontEnd);
  const size_t messages = frontEnd.messages.size();
  const std::string lastMessage = messages ? frontEnd.messages.back() : std::string();

  // Nothing but the archive and the program folder next to the archive; the archive unchanged.
  auto rootNames = fuzzkit::Names(root);
  Check(rootNames.size() == 2, "something appeared beside the program folder");
  Check(fuzzkit::ReadWhole(archive) == fuzzkit::Bytes(data, data + size), "the archive changed");
  fs::path outDir = appDir / "a";
  const std::string readError = "ファイル読み込みエラー！\n" + archive.string();
  bool walkedNothing = table.rejection == convert::Rejection::kNone && table.header.entryCount > 0 && table.entries.empty();
  if (table.rejection != convert::Rejection::kNone || walkedNothing) {
    Check(result == convert::kNotConverted, "a rejected archive was converted");
    Check(frontEnd.maxCalls == 0, "a rejected archive touched the bar");
    Check(walkedNothing ? messages == 1 && lastMessage == readError : messages == 0,
          "a rejected archive's message");
    Check(fuzzkit::Names(appDir).empty(), "a rejected archive made a folder");
  } else {
    Check(fuzzkit::Names(appDir) == std::vector<std::string>{"a"}, "output outside its folder");
    uint32_t walked = static_cast<uint32_t>(table.entries.size());
    Check(frontEnd.max == static_cast<int32_t>(table.IndexCut() ? walked : table.header.entryCount), "progress maximum");
    Check(frontEnd.max >= 0, "negative progress maximum");
    bool damaged = table.Damaged();
    if (result == convert::kConverted || (damaged && result == convert::kNotConverted)) {
      Check(result == (damaged ? convert::kNotConverted : convert::kConverted), "damage misreported");
      Check(damaged ? messages == 1 && lastMessage == readError : messages == 0,
            "the damage message");
      Check(frontEnd.endCode == -1, "ended a run that could go on");
      Check(frontEnd.position == frontEnd.max, "progress not at its end");
      fuzzkit::CheckFolder(outDir, fuzzkit::ModelFolder(data, size, table, walked), "converted");
    } else if (result == convert::kStopped) {
      Check(stopAt >= 0 && fields.entryNo == static_cast<uint32_t>(stopAt), "stopped unasked");
      Check(messages == 0, "a stop with a message");
      fuzzkit::CheckFolder(outDir, fuzzkit::ModelFolder(data, size, table, fields.entryNo), "stopped");
    } else {
      Check(result == convert::kEnded && frontEnd.endCode == 1 && messages == 1,
            "a failure without its message and end: " + std::to_string(result));
      // Every name is fitted to what the file system holds, so no write into a fresh folder fails.
      Check(false, "a write failed: " + lastMessage);
    }
  }
  fuzzkit::EmptyFolder(root);
  return 0;
}
