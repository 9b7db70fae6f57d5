// Writes the seed corpus of the fuzz targets into the folder given: archives built the way the
// tests build them, good ones and broken ones, so that fuzzing starts from the format's shape.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"

using testkit::ArchiveLayout;
using testkit::Bytes;
using testkit::EntryLayout;

namespace {

// The file is closed even after a short write, because fclose stands before `ok` in the return;
// its result counts too, since buffered bytes may fail only then.
bool Write(const std::string& path, const Bytes& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && ok;
}

Bytes Sound(size_t samples, uint32_t seed) { return testkit::SoundEntryData(testkit::PatternBytes(samples, seed)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  std::vector<std::pair<std::string, Bytes>> seeds;
  seeds.emplace_back("empty", testkit::BuildArchive({}));
  seeds.emplace_back("three_sounds", testkit::SoundArchive({"se01.dat", "bgm", "voice.snd"}, 32));
  seeds.emplace_back("cp932_names", testkit::SoundArchive({"\x83\x5C\x89\xB9", "\x82\xA0.wav", "\x81"}, 16));
  {
    ArchiveLayout layout;
    layout.entries = {{"same", Sound(8, 1)}, {"same", Sound(12, 2)}, {"other.bin", Bytes(20, 7)}};
    seeds.emplace_back("duplicate_and_other", testkit::BuildArchive(layout));
  }
  {
    ArchiveLayout layout;
    EntryLayout shortSound{"short", Sound(0, 3)};
    shortSound.dataSize = 40;
    EntryLayout exact{"exact", Sound(0, 4)};
    EntryLayout zeroInName{std::string("ab\0cd", 5), Sound(4, 5)};
    EntryLayout noName{"", Sound(4, 6)};
    layout.entries = {shortSound, exact, zeroInName, noName};
    seeds.emplace_back("edge_entries", testkit::BuildArchive(layout));
  }
  {
    ArchiveLayout layout;
    layout.entries = {{"a", Sound(16, 7)}, {"b", Bytes(4, 1)}};
    layout.entries[1].dataOffset = 32;  // overlaps the first entry
    layout.headerTail = 0x015A;        // the fuzz front end presses stop at the second entry
    seeds.emplace_back("overlap_and_stop", testkit::BuildArchive(layout));
  }
  {
    ArchiveLayout layout;
    layout.entries = {{"x.y.z", Sound(24, 8)}, {"dir/x", Sound(4, 9)}, {"c:x", Sound(4, 10)}};
    seeds.emplace_back("separators", testkit::BuildArchive(layout));
  }
  {
    // Names past what a file system holds, two of them cut to one name, and one that fits
    // exactly where a cut name would go.
    std::string kanji;
    for (int n = 0; n < 90; ++n) kanji += "\x89\xB9";
    ArchiveLayout layout;
    layout.entries = {{kanji + "x", Sound(8, 14)}, {std::string(251, 'n'), Sound(8, 15)},
                      {kanji + "y", Sound(8, 16)}, {std::string(300, 'n'), Sound(8, 17)}};
    seeds.emplace_back("long_names", testkit::BuildArchive(layout));
  }
  {
    ArchiveLayout layout;
    layout.entries = {{"a", Sound(8, 11)}};
    layout.entryCount = 3;
    seeds.emplace_back("count_past_index", testkit::BuildArchive(layout));
  }
  {
    ArchiveLayout layout;
    layout.entries = {{"a", Sound(8, 12)}, {"b", Sound(8, 13)}, {"z", {}}};
    layout.entries[2].dataOffset = 0x7FFFFFF0;  // size 0: nothing to read, however far
    layout.indexFirst = true;
    Bytes cut = testkit::BuildArchive(layout);
    cut.resize(cut.size() - 10);  // into the data of "b"
    seeds.emplace_back("cut_in_data", cut);
  }
  {
    ArchiveLayout layout;
    layout.entryCount = 0;
    layout.indexOffset = 0x10000;
    seeds.emplace_back("empty_index_past_end", testkit::BuildArchive(layout));
  }
  {
    Bytes header = testkit::BuildArchive({});
    header.resize(16);
    seeds.emplace_back("signature_only", header);
  }
  for (const auto& [name, bytes] : seeds) {
    if (!Write(std::string(argv[1]) + "/" + name + ".kva", bytes)) {
      std::perror(name.c_str());
      return 1;
    }
  }
  return 0;
}
