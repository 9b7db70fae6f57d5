// The desktop on Windows: the command line through CommandLineToArgvW, drops through
// WM_DROPFILES, the taskbar button through ITaskbarList3 once the shell says the button exists,
// and FlashWindowEx. A shell without these (Wine's, an old one) leaves them doing nothing.
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include "platform/utf.h"
#include "ui/backend.h"
#include "ui/desktop.h"
#include "ui/form.h"

namespace ui {
namespace {

HWND Hwnd(Handle window) { return reinterpret_cast<HWND>(window); }
Handle Wrap(HWND window) { return reinterpret_cast<Handle>(window); }

ITaskbarList3* taskbar = nullptr;
bool taskbarTried = false;

UINT TaskbarButtonCreated() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

void ButtonCreated(HWND window) {
  if (!taskbarTried) {
    taskbarTried = true;
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    void* made = nullptr;
    if (SUCCEEDED(com) || com == RPC_E_CHANGED_MODE) {
      if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &made))) {
        taskbar = static_cast<ITaskbarList3*>(made);
        if (FAILED(taskbar->HrInit())) {
          taskbar->Release();
          taskbar = nullptr;
        }
      }
    }
  }
  // A button made later than the batch began (or again, after the shell restarted) catches up.
  detail::ShowTaskbarAgain(Wrap(window));
}

void Dropped(TForm& form, HDROP drop) {
  std::vector<std::string> paths;
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT at = 0; at < count; ++at) {
    std::wstring path(DragQueryFileW(drop, at, nullptr, 0) + 1, L'\0');
    path.resize(DragQueryFileW(drop, at, path.data(), static_cast<UINT>(path.size())));
    paths.push_back(platform::Narrow(path));
  }
  DragFinish(drop);
  Guarded([&] { form.HandleDropFiles(paths); });
}

}  // namespace

namespace native {

// The form's window procedure hands these messages here first; true when one was handled.
bool DesktopMessage(TForm& form, HWND window, UINT message, WPARAM wParam) {
  if (message == WM_CREATE) {
    // Run as administrator, the window would otherwise hear neither the shell's drops nor the
    // news of its taskbar button.
    for (UINT allowed : {UINT{WM_DROPFILES}, UINT{WM_COPYDATA}, UINT{0x0049} /* WM_COPYGLOBALDATA */,
                         TaskbarButtonCreated()}) {
      ChangeWindowMessageFilterEx(window, allowed, MSGFLT_ALLOW, nullptr);
    }
    return false;
  }
  if (message == WM_DROPFILES) {
    Dropped(form, reinterpret_cast<HDROP>(wParam));
    return true;
  }
  if (message == TaskbarButtonCreated()) {
    ButtonCreated(window);
    return true;
  }
  return false;
}

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return arguments;
  for (int at = 1; at < count; ++at) arguments.push_back(platform::Narrow(words[at]));
  LocalFree(words);
  return arguments;
}

void AcceptFiles(Handle form, bool accept) { DragAcceptFiles(Hwnd(form), accept ? TRUE : FALSE); }

void ShowTaskbarProgress(Handle form, TaskbarState state, uint64_t done, uint64_t total) {
  if (!taskbar) return;
  TBPFLAG flag = state == TaskbarState::kNone    ? TBPF_NOPROGRESS
                 : state == TaskbarState::kError ? TBPF_ERROR
                                                 : TBPF_NORMAL;
  // Failures are ignored: the button is a courtesy, never a reason to stop a batch.
  if (state != TaskbarState::kNone) taskbar->SetProgressValue(Hwnd(form), done, total);
  taskbar->SetProgressState(Hwnd(form), flag);
}

bool InFront(Handle) {
  DWORD process = 0;
  HWND front = GetForegroundWindow();
  if (front) GetWindowThreadProcessId(front, &process);
  return front && process == GetCurrentProcessId();
}

void Flash(Handle form, bool on) {
  FLASHWINFO flash = {sizeof flash, Hwnd(form), on ? DWORD{FLASHW_TRAY | FLASHW_TIMERNOFG} : DWORD{FLASHW_STOP}, 0, 0};
  FlashWindowEx(&flash);
}

}  // namespace native
}  // namespace ui
