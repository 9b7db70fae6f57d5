#include "convert/conversion.h"

#include <memory>
#include <new>
#include <optional>

#include "convert/archive.h"
#include "convert/entry_step.h"
#include "convert/file_names.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace convert {
namespace {

using platform::Failure;

ConversionResult End(FrontEnd& frontEnd, Failure failure, const std::string& path) {
  frontEnd.ReportFailure(failure, path);
  frontEnd.EndProcess(1);
  return kEnded;
}

}  // namespace

ConversionResult ConvertArchive(ConversionFields& fields, FrontEnd& frontEnd) {
  const std::string archivePath = fields.arcName;
  std::unique_ptr<platform::InputFile> file = platform::OpenInputFile(archivePath, nullptr);
  if (!file) {
    frontEnd.ReportFailure(Failure::kOpenFailed, archivePath);
    return kNotConverted;
  }
  ArchiveTable table;
  std::optional<EntryFileNames> names;
  try {
    table = ReadArchiveTable(*file);
    names.emplace(table);
  } catch (const std::bad_alloc&) {
    file.reset();
    return End(frontEnd, Failure::kOutOfMemory, archivePath);
  }
  if (table.rejection == Rejection::kReadFailed) {
    frontEnd.ReportFailure(Failure::kReadFailed, archivePath);
    return kNotConverted;
  }
  if (table.rejection != Rejection::kNone) return kNotConverted;
  // Nothing of the index could be walked: rejected before anything is touched, but said.
  if (table.NothingWalkable()) {
    frontEnd.ReportFailure(Failure::kReadFailed, archivePath);
    return kNotConverted;
  }

  // The entries walked: a cut index counts only what it holds, so the bar never gets a count the
  // file cannot back.
  const auto entryCount = static_cast<uint32_t>(table.entries.size());
  frontEnd.SetFileProgressMax(static_cast<int32_t>(entryCount));
  fields.arcName = platform::FileNamePart(fields.arcName);
  frontEnd.ShowConverting(fields.arcName);
  fields.arcName = platform::RemoveExtension(fields.arcName);
  // An archive of a name that an earlier one of the batch holds gets a folder of its own.
  fields.outDir = platform::FolderInside(fields.appDir, fields.batchFolders.Claim(archivePath));
  // An existing folder is reused; a folder that could not be made fails the first file's creation.
  platform::CreateFolder(fields.outDir);
  platform::TemporaryFolder temporaries(fields.outDir);

  EntryStep step(*file, table);
  for (fields.entryNo = 0; fields.entryNo < entryCount;) {
    frontEnd.ProcessMessages();
    if (fields.stopFlag) return kStopped;
    const IndexEntry& entry = table.entries[fields.entryNo];
    EntryResult done = step.Run(entry, EntryWavePath(*names, fields.entryNo, fields.outDir));
    switch (done.kind) {
      case Failure::kNone: break;
      case Failure::kOutOfMemory:
        file.reset();
        return End(frontEnd, done.kind, archivePath);
      case Failure::kOpenFailed:
      case Failure::kReadFailed: frontEnd.ReportFailure(Failure::kReadFailed, archivePath); return kNotConverted;
      case Failure::kCreateFailed:
      case Failure::kWriteFailed: return End(frontEnd, done.kind, done.path);
    }
    frontEnd.SetFileProgressPosition(frontEnd.FileProgressPosition() + 1);
    ++fields.entryNo;
  }
  frontEnd.SetFileProgressPosition(static_cast<int32_t>(entryCount));
  if (table.Damaged()) {
    frontEnd.ReportFailure(Failure::kReadFailed, archivePath);
    return kNotConverted;
  }
  return kConverted;
}

}  // namespace convert
