// The conversion run of one archive under a window: it reports progress, status and failures
// through FrontEnd, which the window (or a test) implements, and honours a stop request made
// while the front end processes its waiting messages.
#pragma once

#include <cstdint>
#include <string>

#include "convert/batch_folders.h"
#include "platform/files.h"

namespace convert {

// The state a run shares with its front end. The window keeps it as fields of its form.
struct ConversionFields {
  std::string appDir;   // output folders are made here; ends in a path delimiter
  std::string arcName;  // on entry the archive's full path; then its file name, then its base name
  std::string outDir;   // this archive's output folder
  // The folders the archives of this batch hold in appDir; the window starts afresh with each batch.
  BatchFolders batchFolders;
  bool stopFlag = false;
  uint32_t entryNo = 0;  // entries done in the current archive
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // The entry progress bar, whose maximum and position are signed as a progress bar's are.
  virtual void SetFileProgressMax(int32_t max) = 0;
  virtual void SetFileProgressPosition(int32_t position) = 0;
  virtual int32_t FileProgressPosition() = 0;
  // The run has recognised the archive `fileName` (its file name, extension included) and starts
  // on its entries.
  virtual void ShowConverting(const std::string& fileName) = 0;
  // What went wrong, with the path it concerns: the archive's for kOpenFailed, kReadFailed and
  // kOutOfMemory, the WAV file's for kCreateFailed and kWriteFailed. The last three end the
  // process: EndProcess(1) follows.
  virtual void ReportFailure(platform::Failure failure, const std::string& path) = 0;
  virtual void ProcessMessages() = 0;
  // Ends the process. A front end that returns from it makes the run end with kEnded.
  virtual void EndProcess(int exitCode) = 0;
};

enum ConversionResult : int {
  kNotConverted = -1,  // not opened, not an archive, or damaged (its intact sounds are written)
  kConverted = 0,      // every entry was walked
  kStopped = 1,        // the stop flag was seen at an entry boundary
  kEnded = 2,          // a fatal failure asked the front end to end the process, and it returned
};

ConversionResult ConvertArchive(ConversionFields& fields, FrontEnd& frontEnd);

}  // namespace convert
