// TForm1: the batch of StartButtonClick, the stop button, GetDataDir, and the front end the
// conversion of one archive reports to.
#include "app/Unit1.h"

#include "app/Unit1_form.h"
#include "app/texts.h"
#include "ui/application.h"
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
}

void TForm1::StartButtonClick(ui::TButton*) {
  StartButton.SetEnabled(false);
  {
    ui::TOpenDialog dialog;
    try {
      if (RunBatch(dialog)) ReturnToIdle();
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
bool TForm1::RunBatch(ui::TOpenDialog& dialog) {
  dialog.Filter = kFilter;
  dialog.FilterIndex = 1;
  dialog.Options |= ui::ofHideReadOnly | ui::ofPathMustExist | ui::ofFileMustExist | ui::ofAllowMultiSelect;
  std::string dataDir;
  if (GetDataDir(dataDir)) dialog.InitialDir = dataDir;
  if (!dialog.Execute()) return false;

  MessageLabel.SetCaption(app::kStatusConverting);
  stopFlag = false;
  StopButton.SetEnabled(true);
  arcProgressBar.SetMax(static_cast<int32_t>(dialog.Files().size()));
  arcProgressBar.SetPosition(0);
  convert::ConversionResult result = convert::kNotConverted;
  for (int index = 0; index < static_cast<int>(dialog.Files().size()); ++index) {
    fileProgressBar.SetMax(0);
    fileProgressBar.SetPosition(0);
    arcName = dialog.Files()[static_cast<size_t>(index)];
    result = ConvertArchive();
    if (stopFlag) break;
    arcProgressBar.SetPosition(arcProgressBar.Position() + 1);
  }
  ui::MessageBeep(ui::kBeepExclamation);
  if (result == convert::kConverted) ui::ShowMessage(kConverted);
  if (result == convert::kStopped) ui::ShowMessage(kStopped);
  return true;
}

void TForm1::ReturnToIdle() {
  StopButton.SetEnabled(false);
  MessageLabel.SetCaption(kIdleText);
}

void TForm1::StopButtonClick(ui::TButton*) { stopFlag = true; }

bool TForm1::GetDataDir(std::string& path) {
  // Only read: the key is opened for reading and never created.
  ui::TRegistry registry(ui::RegistryAccess::kRead);
  registry.OpenKey(kGameKey, false);
  bool found = registry.ValueExists(kInstallDir);
  if (found) path = registry.ReadString(kInstallDir) + kDataSubPath;
  registry.CloseKey();
  return found;
}

convert::ConversionResult TForm1::ConvertArchive() { return convert::ConvertArchive(*this, *this); }

void TForm1::SetFileProgressMax(int32_t max) { fileProgressBar.SetMax(max); }
void TForm1::SetFileProgressPosition(int32_t position) { fileProgressBar.SetPosition(position); }
int32_t TForm1::FileProgressPosition() { return fileProgressBar.Position(); }
void TForm1::ShowConverting(const std::string& fileName) { MessageLabel.SetCaption(app::ConvertingText(fileName)); }
void TForm1::ReportFailure(platform::Failure failure, const std::string& path) {
  ui::ShowMessage(app::FailureText(failure, path));
}
void TForm1::ProcessMessages() { ui::Application().ProcessMessages(); }
void TForm1::EndProcess(int exitCode) { ui::EndProcess(exitCode); }
