// TForm1, the main window: the batch over the chosen archives, the stop request and the lookup
// of the game's data folder. The conversion of one archive reports back through FrontEnd.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/form.h"

class TForm1 : public ui::TForm, public convert::ConversionFields, private convert::FrontEnd {
 public:
  TForm1();

  ui::TLabel MessageLabel;
  ui::TButton StartButton;
  ui::TButton StopButton;
  ui::TProgressBar fileProgressBar;
  ui::TProgressBar arcProgressBar;

  void StartButtonClick(ui::TButton* Sender);
  void StopButtonClick(ui::TButton* Sender);
  // The game's data folder from the current user's registry; false (path untouched) when the
  // value is missing.
  bool GetDataDir(std::string& path);
  convert::ConversionResult ConvertArchive();
  // Files and folders dropped on the window or named on the command line: the start button's
  // batch over them, in their order, without the dialog. Ignored unless the window is idle.
  void ConvertFiles(const std::vector<std::string>& paths);

 private:
  // The start button's batch: over `givenFiles` in place of the dialog's choice, or over what
  // the dialog gives when it is null.
  void StartBatch(const std::vector<std::string>* givenFiles);
  bool RunBatch(ui::TOpenDialog& dialog, const std::vector<std::string>* givenFiles);
  void ConvertBatch(const std::vector<std::string>& files);
  void UpdateTaskbar(int32_t entriesDone);
  void ReturnToIdle();

  void SetFileProgressMax(int32_t max) override;
  void SetFileProgressPosition(int32_t position) override;
  int32_t FileProgressPosition() override;
  void ShowConverting(const std::string& fileName) override;
  void ReportFailure(platform::Failure failure, const std::string& path) override;
  void ProcessMessages() override;
  void EndProcess(int exitCode) override;
};
