// The program's start-up, shared by the Windows entry point and the form's tests.
#include "app/program.h"

#include "app/Unit1.h"
#include "ui/application.h"
#include "ui/desktop.h"
#include "ui/failure.h"

int RunProgram() {
  try {
    ui::Application().Initialize();
    TForm1* form = nullptr;
    ui::Application().CreateForm(form);
    // Paths given to the program (dropped on its icon, "Open with") are converted at once.
    std::vector<std::string> paths = ui::CommandLineArguments();
    ui::Application().Run([&] {
      if (!paths.empty()) form->ConvertFiles(paths);
    });
  } catch (const ui::Failure& failure) {
    ui::Application().ShowFailure(failure.what());
  }
  ui::Application().DestroyForms();
  return 0;
}
