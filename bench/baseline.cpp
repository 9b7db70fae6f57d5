// baseline: the least a converter can do, as the yardstick for kva2wav. Plain stdio reads and
// writes, one thread, no checks of the archive and no atomic replacement: for each sound entry,
// seek, read, open the target "wb", write the 44-byte header and the samples, close.
// Usage: baseline -o DIR ARCHIVE... ; writes DIR/<base name>/<name>.wav as kva2wav does.
#include <iconv.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t U32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Entry names are CP932; Linux file names are UTF-8 (kva2wav decodes the same way).
std::string Decode(iconv_t converter, const char* bytes, size_t size) {
  bool ascii = true;
  for (size_t i = 0; i < size; ++i) ascii = ascii && static_cast<unsigned char>(bytes[i]) < 0x80;
  if (ascii) return std::string(bytes, size);
  char out[64];
  char* in = const_cast<char*>(bytes);
  char* to = out;
  size_t inLeft = size;
  size_t outLeft = sizeof out;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  iconv(converter, &in, &inLeft, &to, &outLeft);
  return std::string(out, static_cast<size_t>(to - out));
}

void Convert(const std::string& root, const char* archive, iconv_t converter) {
  std::FILE* in = std::fopen(archive, "rb");
  if (!in) {
    std::perror(archive);
    return;
  }
  uint8_t header[32];
  if (std::fread(header, 1, 32, in) != 32) {
    std::fclose(in);
    return;
  }
  uint32_t entryCount = U32(header + 16);
  std::vector<uint8_t> index(U32(header + 24));
  std::fseek(in, static_cast<long>(U32(header + 20)), SEEK_SET);
  if (std::fread(index.data(), 1, index.size(), in) != index.size()) {
    std::fclose(in);
    return;
  }

  std::string base = archive;
  size_t slash = base.rfind('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.erase(dot);
  std::string outDir = base.empty() ? root : root + "/" + base;
  ::mkdir(outDir.c_str(), 0777);

  std::vector<uint8_t> data;
  const uint8_t* entry = index.data();
  for (uint32_t n = 0; n < entryCount; ++n) {
    uint32_t offset = U32(entry);
    uint32_t size = U32(entry + 4);
    uint32_t nameLength = U32(entry + 8) >> 8;
    const char* name = reinterpret_cast<const char*>(entry + 20);
    entry += 20 + nameLength;
    if (data.size() < size) data.resize(size);
    std::fseek(in, static_cast<long>(offset), SEEK_SET);
    std::fread(data.data(), 1, size, in);
    if (size < 56 || std::memcmp(data.data() + 4, "WAV\0", 4) != 0) continue;

    // No CP932 trail byte is a dot, so the last '.' byte starts the extension.
    size_t stem = nameLength;
    for (size_t i = 0; i < nameLength; ++i) {
      if (name[i] == '\0') {
        stem = i;
        break;
      }
    }
    for (size_t i = stem; i > 0; --i) {
      if (name[i - 1] == '.') {
        stem = i - 1;
        break;
      }
    }
    std::string path = outDir + "/" + Decode(converter, name, stem) + ".wav";

    const uint8_t* d = data.data();
    uint8_t wave[44];
    std::memcpy(wave, "RIFF", 4);
    PutU32(wave + 4, size - 20);
    std::memcpy(wave + 8, "WAVEfmt ", 8);
    PutU32(wave + 16, 16);
    wave[20] = 1;
    wave[21] = 0;
    std::memcpy(wave + 22, d + 38, 14);  // channels, rate, bytes per second, align, bits
    std::memcpy(wave + 36, "data", 4);
    PutU32(wave + 40, size - 56);

    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
      std::perror(path.c_str());
      std::exit(1);
    }
    std::fwrite(wave, 1, 44, out);
    std::fwrite(d + 56, 1, size - 56, out);
    std::fclose(out);
  }
  std::fclose(in);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[1], "-o") != 0) {
    std::fputs("Usage: baseline -o DIR ARCHIVE...\n", stderr);
    return 2;
  }
  std::string root = argv[2];
  ::mkdir(root.c_str(), 0777);
  iconv_t converter = iconv_open("UTF-8", "CP932");
  for (int i = 3; i < argc; ++i) Convert(root, argv[i], converter);
  return 0;
}
