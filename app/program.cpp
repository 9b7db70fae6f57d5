// The program's start-up, shared by the Windows entry point and the form's tests.
#include "app/program.h"

#include "app/Unit1.h"
#include "ui/application.h"
#include "ui/failure.h"

int RunProgram() {
  try {
    ui::Application().Initialize();
    TForm1* form = nullptr;
    ui::Application().CreateForm(form);
    ui::Application().Run();
  } catch (const ui::Failure& failure) {
    ui::Application().ShowFailure(failure.what());
  }
  ui::Application().DestroyForms();
  return 0;
}
