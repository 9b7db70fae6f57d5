// ConvertArchive: open, recognise, make the output folder, then one entry at a time.
#include "convert/conversion.h"

#include <memory>
#include <new>

#include "convert/archive.h"
#include "convert/wave.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace convert {
namespace {

const char kOpenError[] = "ファイルオープンエラー！\n";
const char kReadError[] = "ファイル読み込みエラー！\n";
const char kWriteError[] = "ファイル書き込みエラー！\n";
const char kEnding[] = "\n終了します。";
const char kNoMemory[] = "メモリ確保できません！\n終了します。";

int End(FrontEnd& frontEnd, const std::string& message) {
  frontEnd.ShowMessage(message);
  frontEnd.EndProcess(1);
  return kEnded;
}

}  // namespace

int ConvertArchive(ConversionFields& fields, FrontEnd& frontEnd) {
  const std::string archivePath = fields.arcName;
  std::unique_ptr<platform::InputFile> file = platform::OpenInputFile(archivePath, nullptr);
  if (!file) {
    frontEnd.ShowMessage(kOpenError + archivePath);
    return kNotConverted;
  }
  ArchiveTable table;
  try {
    table = ReadArchiveTable(*file);
  } catch (const std::bad_alloc&) {
    file.reset();
    return End(frontEnd, kNoMemory);
  }
  if (table.rejection == Rejection::kReadFailed) {
    frontEnd.ShowMessage(kReadError + archivePath);
    return kNotConverted;
  }
  if (table.rejection != Rejection::kNone) return kNotConverted;
  // Nothing of the index could be walked: rejected before anything is touched, but said.
  if (table.header.entryCount > 0 && table.entries.empty()) {
    frontEnd.ShowMessage(kReadError + archivePath);
    return kNotConverted;
  }

  // A cut index counts only what it holds, so the bar never gets a count the file cannot back.
  const uint32_t entryCount = table.IndexCut() ? static_cast<uint32_t>(table.entries.size()) : table.header.entryCount;
  frontEnd.SetFileProgressMax(static_cast<int32_t>(entryCount));
  fields.arcName = platform::FileNamePart(fields.arcName);
  frontEnd.SetStatusText(kStatusConverting + fields.arcName);
  fields.arcName = platform::RemoveExtension(fields.arcName);
  fields.outDir = fields.appDir + fields.arcName;
  platform::CreateFolder(fields.outDir);
  platform::TemporaryFolder temporaries(fields.outDir);

  std::unique_ptr<uint8_t[]> buffer;
  size_t capacity = 0;
  for (fields.entryNo = 0; fields.entryNo < entryCount;) {
    frontEnd.ProcessMessages();
    if (fields.stopFlag) return kStopped;
    const IndexEntry& entry = table.entries[fields.entryNo];
    // A damaged entry is walked over like an entry of another kind; a size of 0 reads nothing.
    const bool read = entry.dataSize > 0 && !table.DataOutsideFile(entry);
    // One buffer serves every entry; it grows to the largest entry seen.
    if (read && entry.dataSize > capacity) {
      buffer.reset();
      buffer.reset(new (std::nothrow) uint8_t[entry.dataSize]);
      capacity = buffer ? entry.dataSize : 0;
      if (!buffer) {
        file.reset();
        return End(frontEnd, kNoMemory);
      }
    }
    if (read && !file->ReadAt(entry.dataOffset, buffer.get(), entry.dataSize, nullptr)) {
      frontEnd.ShowMessage(kReadError + archivePath);
      return kNotConverted;
    }
    if (read && IsSoundEntry(buffer.get(), entry.dataSize)) {
      WaveResult written = WriteWave(buffer.get(), entry.dataSize, table.Name(entry), fields.outDir);
      if (written.outcome == WaveOutcome::kCreateFailed) {
        return End(frontEnd, kOpenError + written.path + kEnding);
      }
      if (written.outcome == WaveOutcome::kWriteFailed) {
        return End(frontEnd, kWriteError + written.path + kEnding);
      }
    }
    frontEnd.SetFileProgressPosition(frontEnd.FileProgressPosition() + 1);
    ++fields.entryNo;
  }
  frontEnd.SetFileProgressPosition(static_cast<int32_t>(entryCount));
  if (table.Damaged()) {
    frontEnd.ShowMessage(kReadError + archivePath);
    return kNotConverted;
  }
  return kConverted;
}

}  // namespace convert
