// TForm1: the batch of StartButtonClick, the stop button, GetDataDir, and the front end the
// conversion of one archive reports to.
#include "app/Unit1.h"

#include <algorithm>

#include "app/Unit1_form.h"
#include "app/texts.h"
#include "convert/archive_names.h"
#include "platform/folders.h"
#include "ui/application.h"
#include "ui/desktop.h"
#include "ui/dialogs.h"
#include "ui/paths.h"
#include "ui/registry.h"

namespace {

const char kFilter[] = "ミルフェ(*.kva)|*.KVA|All files (*.*)|*.*";
const char kConverted[] = "変換終了しました。";
const char kStopped[] = "変換中止しました。";
const char kGameKey[] = "\\Software\\TARVEN\\MIRU\\";
const char kInstallDir[] = "InstallDir";
const char kDataSubPath[] = "\\Miru\\Data\\";
// The taskbar button shows each archive of a batch in this many steps.
constexpr uint64_t kTaskbarSteps = 100;

// Each path in turn; a folder stands for the archives directly inside it, in name order. A path
// that is missing or cannot be read stays as it is, so that its opening fails and says so.
std::vector<std::string> ArchivesIn(const std::vector<std::string>& paths) {
  std::vector<std::string> archives;
  for (const std::string& path : paths) {
    std::vector<std::string> names;
    if (platform::ListFiles(path, &names) != platform::FolderListing::kListed) {
      archives.push_back(path);
      continue;
    }
    std::string folder = ui::IncludeTrailingDelimiter(path);
    for (size_t n : convert::ArchiveNameOrder(names)) archives.push_back(folder + names[n]);
  }
  return archives;
}

}  // namespace

TForm1::TForm1()
    : ui::TForm(Form1),
      MessageLabel(*this, kMessageLabelId),
      StartButton(*this, kStartButtonId),
      StopButton(*this, kStopButtonId),
      fileProgressBar(*this, kFileProgressBarId),
      arcProgressBar(*this, kArcProgressBarId) {
  StartButton.OnClick = [this](ui::TButton* sender) { StartButtonClick(sender); };
  StopButton.OnClick = [this](ui::TButton* sender) { StopButtonClick(sender); };
  appDir = ui::IncludeTrailingDelimiter(platform::FolderPart(ui::Application().ExeName()));
  OnDropFiles = [this](const std::vector<std::string>& paths) { ConvertFiles(paths); };
  AcceptFiles(true);
}

void TForm1::StartButtonClick(ui::TButton*) { StartBatch(nullptr); }

void TForm1::StartBatch(const std::vector<std::string>* givenFiles) {
  StartButton.SetEnabled(false);
  {
    ui::TOpenDialog dialog;
    try {
      if (RunBatch(dialog, givenFiles)) ReturnToIdle();
    } catch (const ui::ProcessExit&) {
      // The process ends where it stands, in the converting state.
      throw;
    } catch (...) {
      // Whatever failed, the window goes back to idle before the failure reaches the failure box.
      ReturnToIdle();
      StartButton.SetEnabled(true);
      throw;
    }
  }
  StartButton.SetEnabled(true);
}

// The batch up to its final message; false when the dialog was cancelled or failed.
bool TForm1::RunBatch(ui::TOpenDialog& dialog, const std::vector<std::string>* givenFiles) {
  if (givenFiles) {
    ConvertBatch(*givenFiles);
    return true;
  }
  dialog.Filter = kFilter;
  dialog.FilterIndex = 1;
  dialog.Options |= ui::ofHideReadOnly | ui::ofPathMustExist | ui::ofFileMustExist | ui::ofAllowMultiSelect;
  std::string dataDir;
  if (GetDataDir(dataDir)) dialog.InitialDir = dataDir;
  // Drops wait for the user's answer to the dialog.
  AcceptFiles(false);
  if (!dialog.Execute()) {
    AcceptFiles(true);
    return false;
  }
  ConvertBatch(dialog.Files());
  return true;
}

// From the confirmed choice to the final message, whoever made the choice.
void TForm1::ConvertBatch(const std::vector<std::string>& files) {
  MessageLabel.SetCaption(app::kStatusConverting);
  stopFlag = false;
  StopButton.SetEnabled(true);
  AcceptFiles(false);
  arcProgressBar.SetMax(static_cast<int32_t>(files.size()));
  arcProgressBar.SetPosition(0);
  // One batch, one set of folders: a later archive of a name the batch has already written goes
  // to a folder of its own; the next batch writes into the plain folders again.
  batchFolders = convert::BatchFolders();
  convert::ConversionResult result = convert::kNotConverted;
  for (int index = 0; index < static_cast<int>(files.size()); ++index) {
    fileProgressBar.SetMax(0);
    fileProgressBar.SetPosition(0);
    UpdateTaskbar(0);
    arcName = files[static_cast<size_t>(index)];
    result = ConvertArchive();
    if (stopFlag) break;
    arcProgressBar.SetPosition(arcProgressBar.Position() + 1);
  }
  UpdateTaskbar(fileProgressBar.Position());
  ui::MessageBeep(ui::kBeepExclamation);
  const char* outcome = result == convert::kConverted ? kConverted : result == convert::kStopped ? kStopped : nullptr;
  if (outcome) {
    // A long batch ends while the user is elsewhere: the taskbar button calls them back.
    ui::FlashWhileAway(*this);
    ui::ShowMessage(outcome);
    ui::StopFlashing(*this);
  }
}

void TForm1::ConvertFiles(const std::vector<std::string>& paths) {
  if (!StartButton.Enabled()) return;
  std::vector<std::string> archives = ArchivesIn(paths);
  StartBatch(&archives);
}

// Archives done, and the share of the current archive's `entriesDone` entries. Once the archive
// bar has counted the last archive, the entry bar still shows that archive: the sum stops at the
// whole. The button is drawn when the bars are drawn next.
void TForm1::UpdateTaskbar(int32_t entriesDone) {
  int32_t entries = fileProgressBar.Max();
  entriesDone = std::clamp(entriesDone, 0, std::max(entries, 0));
  uint64_t share = entries > 0 ? static_cast<uint64_t>(entriesDone) * kTaskbarSteps / static_cast<uint64_t>(entries) : 0;
  uint64_t total = static_cast<uint64_t>(std::max(arcProgressBar.Max(), 0)) * kTaskbarSteps;
  uint64_t done = static_cast<uint64_t>(std::max(arcProgressBar.Position(), 0)) * kTaskbarSteps + share;
  ui::SetTaskbarProgress(*this, std::min(done, total), total);
}

void TForm1::ReturnToIdle() {
  StopButton.SetEnabled(false);
  MessageLabel.SetCaption(kIdleText);
  ui::ClearTaskbarProgress(*this);
  AcceptFiles(true);
}

void TForm1::StopButtonClick(ui::TButton*) { stopFlag = true; }

bool TForm1::GetDataDir(std::string& path) {
  ui::TRegistry registry;
  registry.OpenKey(kGameKey);
  bool found = registry.ValueExists(kInstallDir);
  if (found) path = registry.ReadString(kInstallDir) + kDataSubPath;
  registry.CloseKey();
  return found;
}

convert::ConversionResult TForm1::ConvertArchive() { return convert::ConvertArchive(*this, *this); }

// A new maximum comes at an archive's start, with no entry done: the taskbar's share stays 0.
void TForm1::SetFileProgressMax(int32_t max) { fileProgressBar.SetMax(max); }
// The taskbar button first: when the bar's drawing falls due, the button is drawn with it, at the
// same entry.
void TForm1::SetFileProgressPosition(int32_t position) {
  UpdateTaskbar(position);
  fileProgressBar.SetPosition(position);
}
int32_t TForm1::FileProgressPosition() { return fileProgressBar.Position(); }
void TForm1::ShowConverting(const std::string& fileName) { MessageLabel.SetCaption(app::ConvertingText(fileName)); }
// The conversion's own messages are all failures: the taskbar button shows it meanwhile.
void TForm1::ReportFailure(platform::Failure failure, const std::string& path) {
  ui::WithTaskbarError(*this, [&] { ui::ShowMessage(app::FailureText(failure, path)); });
}
void TForm1::ProcessMessages() { ui::Application().ProcessMessages(); }
void TForm1::EndProcess(int exitCode) { ui::EndProcess(exitCode); }
