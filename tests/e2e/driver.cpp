// e2e_driver: drives a running MiruWav.exe from outside, the way a person would, through window
// messages only. It reads one command per line on stdin and answers one line on stdout, both
// UTF-8; a field of an answer escapes backslash, tab, CR and LF as \\ \t \r \n.
//
// Commands (answers start with "OK" or "ERR"; a missing window gives "OK none"):
//   find                      the main window: OK <pid>, or OK none
//   state                     OK <label> <start enabled> <stop enabled> <file pos> <file min>
//                                <file max> <arc pos> <arc min> <arc max>
//   alive                     OK 1 while the main window exists, OK 0 after
//   layout                    OK <screen width> <screen height> <window left> <top> <width> <height>
//                                <client width> <client height> <style>, then per control in
//                                the form's resource order <left> <top> <width> <height> in the
//                                main window's client area
//   client-origin             OK <x> <y>: the screen point of the main window's client area's
//                                top left corner
//   click start|stop          posts BM_CLICK to the button
//   close                     posts WM_CLOSE to the main window
//   windows                   OK <count> [<class> <caption>]...: the visible top-level windows of
//                                the process other than the main window
//   dialog                    the open-file dialog: OK <handle> <current folder>, or OK none
//   dialog-ok <file names>    fills the file-name box and presses OK
//   dialog-cancel             presses Cancel
//   box                       a message box: OK <handle> <caption> <text> <has icon>, or OK none
//   box-ok <handle>           presses the OK button of that box; ERR once it is gone
//   gone <handle>             OK 1 once that window is destroyed or hidden, OK 0 while it shows
//   paint [idle]              has every visible window of the process paint what it has pending,
//                                so that a screenshot shows it finished; with "idle", of a program
//                                that waits, also until it has gone back to waiting
//   desktop <name>            works on the named desktop from now on (Wine's virtual desktop)
//   dpi-change <dpi>          sends WM_DPICHANGED as a move to a monitor of that resolution does:
//                                the suggested rectangle keeps the top left corner and the frame,
//                                with the client area of the resource at that resolution;
//                                OK <left> <top> <width> <height> of that rectangle
#include <windows.h>
#include <commdlg.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Unit1_form.h"

namespace {

constexpr int kFileNameBoxId = 0x47C;
// A busy window answers within a conversion step; this only keeps a hung one from hanging us.
constexpr UINT kSendTimeoutMs = 10000;


HWND mainWindow = nullptr;
DWORD mainPid = 0;

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr,
                      nullptr);
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
  return out;
}

std::string Escape(const std::wstring& text) {
  std::string out;
  for (char c : ToUtf8(text)) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

void Answer(const std::string& line) {
  std::string out = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result) {
  return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, result) != 0;
}

std::wstring WindowText(HWND window) {
  DWORD_PTR length = 0;
  if (!Send(window, WM_GETTEXTLENGTH, 0, 0, &length)) return L"";
  std::vector<wchar_t> buffer(length + 1, L'\0');
  DWORD_PTR copied = 0;
  Send(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), &copied);
  return std::wstring(buffer.data(), copied);
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

struct TopLevelSearch {
  DWORD pid;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<TopLevelSearch*>(context);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == search->pid && IsWindowVisible(window)) search->found.push_back(window);
  return TRUE;
}

std::vector<HWND> OtherWindows() {
  TopLevelSearch search{mainPid, {}};
  if (mainPid != 0) EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
  std::vector<HWND> others;
  for (HWND window : search.found) {
    if (window != mainWindow) others.push_back(window);
  }
  return others;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

HWND FindDialog(bool openDialog) {
  for (HWND window : OtherWindows()) {
    if (ClassOf(window) != L"#32770") continue;
    bool hasFileNameBox = GetDlgItem(window, kFileNameBoxId) != nullptr;
    if (hasFileNameBox == openDialog) return window;
  }
  return nullptr;
}

// The open dialog answers CDM_GETFOLDERPATH into a buffer of its own process, so the buffer is
// borrowed from there.
std::wstring DialogFolder(HWND dialog) {
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, mainPid);
  if (!process) return L"?";
  const SIZE_T chars = MAX_PATH * 4;
  void* remote = VirtualAllocEx(process, nullptr, chars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE);
  std::wstring folder = L"?";
  if (remote) {
    DWORD_PTR length = 0;
    if (Send(dialog, CDM_GETFOLDERPATH, chars, reinterpret_cast<LPARAM>(remote), &length) &&
        static_cast<LONG_PTR>(length) > 0) {
      std::vector<wchar_t> buffer(chars, L'\0');
      SIZE_T read = 0;
      if (ReadProcessMemory(process, remote, buffer.data(), chars * sizeof(wchar_t), &read)) {
        buffer.back() = L'\0';
        folder = buffer.data();
      }
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return folder;
}

// A window's handle as the harness sees it: a number that a new window never takes while the old
// one lives, so that "that box has gone" differs from "no box at all".
std::string HandleText(HWND window) { return std::to_string(reinterpret_cast<uintptr_t>(window)); }

HWND HandleFrom(const std::string& text) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoul(text.c_str(), nullptr, 10)));
}

HWND BoxButton(HWND box) {
  HWND ok = GetDlgItem(box, IDOK);
  if (ok) return ok;
  for (HWND child : Children(box)) {
    if (ClassOf(child) == L"Button") return child;
  }
  return nullptr;
}

void CommandFind() {
  mainWindow = FindWindowW(FromUtf8(Form1.className).c_str(), FromUtf8(Form1.caption).c_str());
  mainPid = 0;
  // Found only once shown with its controls, so that every later command can rely on them.
  if (!mainWindow || !IsWindowVisible(mainWindow) || !GetDlgItem(mainWindow, kArcProgressBarId)) {
    mainWindow = nullptr;
    return Answer("OK none");
  }
  GetWindowThreadProcessId(mainWindow, &mainPid);
  Answer("OK " + std::to_string(mainPid));
}

bool NeedMain() {
  if (mainWindow && IsWindow(mainWindow)) return true;
  Answer("ERR no main window");
  return false;
}

std::string ProgressFields(int id) {
  HWND bar = GetDlgItem(mainWindow, id);
  DWORD_PTR position = 0;
  // Without a structure to fill, PBM_GETRANGE returns the bound that wParam asks for.
  DWORD_PTR low = 0;
  DWORD_PTR high = 0;
  if (!bar || !Send(bar, PBM_GETPOS, 0, 0, &position) || !Send(bar, PBM_GETRANGE, TRUE, 0, &low) ||
      !Send(bar, PBM_GETRANGE, FALSE, 0, &high)) {
    return "?\t?\t?";
  }
  return std::to_string(static_cast<int>(position)) + "\t" + std::to_string(static_cast<int>(low)) + "\t" +
         std::to_string(static_cast<int>(high));
}

void CommandState() {
  if (!NeedMain()) return;
  HWND label = GetDlgItem(mainWindow, kMessageLabelId);
  HWND start = GetDlgItem(mainWindow, kStartButtonId);
  HWND stop = GetDlgItem(mainWindow, kStopButtonId);
  if (!label || !start || !stop) return Answer("ERR missing control");
  Answer("OK " + Escape(WindowText(label)) + "\t" + (IsWindowEnabled(start) ? "1" : "0") + "\t" +
         (IsWindowEnabled(stop) ? "1" : "0") + "\t" + ProgressFields(kFileProgressBarId) + "\t" +
         ProgressFields(kArcProgressBarId));
}

void CommandLayout() {
  if (!NeedMain()) return;
  RECT client = {};
  GetClientRect(mainWindow, &client);
  RECT outer = {};
  GetWindowRect(mainWindow, &outer);
  std::string line = "OK " + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "\t" +
                     std::to_string(GetSystemMetrics(SM_CYSCREEN)) + "\t" + std::to_string(outer.left) + "\t" +
                     std::to_string(outer.top) + "\t" + std::to_string(outer.right - outer.left) + "\t" +
                     std::to_string(outer.bottom - outer.top) + "\t" + std::to_string(client.right) + "\t" + std::to_string(client.bottom) + "\t" +
                     std::to_string(static_cast<unsigned long>(GetWindowLongW(mainWindow, GWL_STYLE)));
  for (const ui::ControlResource& control : kForm1Controls) {
    RECT box = {};
    GetWindowRect(GetDlgItem(mainWindow, control.id), &box);
    MapWindowPoints(HWND_DESKTOP, mainWindow, reinterpret_cast<POINT*>(&box), 2);
    line += "\t" + std::to_string(box.left) + "\t" + std::to_string(box.top) + "\t" +
            std::to_string(box.right - box.left) + "\t" + std::to_string(box.bottom - box.top);
  }
  Answer(line);
}

void CommandClientOrigin() {
  if (!NeedMain()) return;
  POINT origin = {0, 0};
  ClientToScreen(mainWindow, &origin);
  Answer("OK " + std::to_string(origin.x) + "\t" + std::to_string(origin.y));
}

void CommandClick(const std::string& which) {
  if (!NeedMain()) return;
  int id = which == "start" ? kStartButtonId : which == "stop" ? kStopButtonId : 0;
  HWND button = id ? GetDlgItem(mainWindow, id) : nullptr;
  if (!button) return Answer("ERR no such button");
  PostMessageW(button, BM_CLICK, 0, 0);
  Answer("OK");
}

void CommandWindows() {
  std::string line = "OK ";
  std::vector<HWND> others = OtherWindows();
  line += std::to_string(others.size());
  for (HWND window : others) line += "\t" + Escape(ClassOf(window)) + "\t" + Escape(WindowText(window));
  Answer(line);
}

void CommandDialog() {
  HWND dialog = FindDialog(true);
  if (!dialog) return Answer("OK none");
  Answer("OK " + HandleText(dialog) + "\t" + Escape(DialogFolder(dialog)));
}

void CommandDialogOk(const std::string& names) {
  HWND dialog = FindDialog(true);
  if (!dialog) return Answer("ERR no dialog");
  std::wstring text = FromUtf8(names);
  DWORD_PTR ignored = 0;
  if (!Send(GetDlgItem(dialog, kFileNameBoxId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), &ignored)) {
    return Answer("ERR file name box did not answer");
  }
  // Posted: the dialog may answer with a modal box of its own.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  Answer("OK");
}

void CommandDialogCancel() {
  HWND dialog = FindDialog(true);
  if (!dialog) return Answer("ERR no dialog");
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
  Answer("OK");
}

void CommandBox() {
  HWND box = FindDialog(false);
  if (!box) return Answer("OK none");
  std::wstring text;
  bool icon = false;
  for (HWND child : Children(box)) {
    if (ClassOf(child) != L"Static" || !IsWindowVisible(child)) continue;
    LONG style = GetWindowLongW(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) {
      icon = icon || SendMessageW(child, STM_GETICON, 0, 0) != 0;
    } else if (text.empty()) {
      text = WindowText(child);
    }
  }
  Answer("OK " + HandleText(box) + "\t" + Escape(WindowText(box)) + "\t" + Escape(text) + "\t" + (icon ? "1" : "0"));
}

void CommandBoxOk(const std::string& handle) {
  HWND box = HandleFrom(handle);
  std::vector<HWND> others = OtherWindows();
  bool shown = std::find(others.begin(), others.end(), box) != others.end() && ClassOf(box) == L"#32770" &&
               !GetDlgItem(box, kFileNameBoxId);
  HWND button = shown ? BoxButton(box) : nullptr;
  if (!button) return Answer("ERR no such box");
  PostMessageW(button, BM_CLICK, 0, 0);
  Answer("OK");
}

void CommandGone(const std::string& handle) {
  HWND window = HandleFrom(handle);
  Answer(IsWindow(window) && IsWindowVisible(window) ? "OK 0" : "OK 1");
}

// WM_PAINT is sent, not posted, by RDW_UPDATENOW, so each window has painted when RedrawWindow
// returns. A busy program hands its drawing to the display as it paints; one that waits (in a box,
// the dialog or idle) does so just before it waits again, which "paint idle" also waits for.
void CommandPaint(const std::string& argument) {
  std::vector<HWND> windows = OtherWindows();
  if (mainWindow && IsWindow(mainWindow)) windows.push_back(mainWindow);
  for (HWND window : windows) RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  if (argument == "idle") {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, mainPid);
    if (!process) return Answer("ERR cannot open the process");
    DWORD waited = WaitForInputIdle(process, kSendTimeoutMs);
    CloseHandle(process);
    if (waited != 0) return Answer("ERR the program did not go back to waiting");
  }
  Answer("OK");
}

void CommandClose() {
  if (!NeedMain()) return;
  PostMessageW(mainWindow, WM_CLOSE, 0, 0);
  Answer("OK");
}

void CommandDesktop(const std::string& name) {
  HDESK desktop = OpenDesktopW(FromUtf8(name).c_str(), 0, FALSE, GENERIC_ALL);
  if (!desktop) return Answer("ERR no such desktop");
  if (!SetThreadDesktop(desktop)) return Answer("ERR cannot move to the desktop");
  Answer("OK");
}

// A figure of the form's resource, which is laid out at 96 dots per inch, at `dpi`.
int Scaled(int pixels, int dpi) { return MulDiv(pixels, dpi, 96); }

void CommandDpiChange(const std::string& argument) {
  if (!NeedMain()) return;
  int dpi = std::atoi(argument.c_str());
  if (dpi < 48 || dpi > 480) return Answer("ERR dpi out of range");
  RECT outer = {};
  RECT client = {};
  GetWindowRect(mainWindow, &outer);
  GetClientRect(mainWindow, &client);
  RECT suggested = {outer.left, outer.top,
                    outer.left + (outer.right - outer.left - client.right) + Scaled(Form1.clientWidth, dpi),
                    outer.top + (outer.bottom - outer.top - client.bottom) + Scaled(Form1.clientHeight, dpi)};
  // The rectangle travels by address, so it is placed in the program's own memory.
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, mainPid);
  if (!process) return Answer("ERR cannot open the process");
  void* remote = VirtualAllocEx(process, nullptr, sizeof suggested, MEM_COMMIT, PAGE_READWRITE);
  SIZE_T written = 0;
  bool sent = false;
  if (remote && WriteProcessMemory(process, remote, &suggested, sizeof suggested, &written)) {
    DWORD_PTR ignored = 0;
    sent = Send(mainWindow, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(remote), &ignored);
  }
  if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  if (!sent) return Answer("ERR WM_DPICHANGED was not delivered");
  Answer("OK " + std::to_string(suggested.left) + "\t" + std::to_string(suggested.top) + "\t" +
         std::to_string(suggested.right - suggested.left) + "\t" + std::to_string(suggested.bottom - suggested.top));
}

void Run(const std::string& line) {
  size_t space = line.find(' ');
  std::string command = line.substr(0, space);
  std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
  if (command == "find") return CommandFind();
  if (command == "state") return CommandState();
  if (command == "alive") return Answer(mainWindow && IsWindow(mainWindow) ? "OK 1" : "OK 0");
  if (command == "layout") return CommandLayout();
  if (command == "client-origin") return CommandClientOrigin();
  if (command == "click") return CommandClick(argument);
  if (command == "close") return CommandClose();
  if (command == "windows") return CommandWindows();
  if (command == "dialog") return CommandDialog();
  if (command == "dialog-ok") return CommandDialogOk(argument);
  if (command == "dialog-cancel") return CommandDialogCancel();
  if (command == "box") return CommandBox();
  if (command == "box-ok") return CommandBoxOk(argument);
  if (command == "gone") return CommandGone(argument);
  if (command == "paint") return CommandPaint(argument);
  if (command == "desktop") return CommandDesktop(argument);
  if (command == "dpi-change") return CommandDpiChange(argument);
  Answer("ERR unknown command");
}

}  // namespace

int main() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::string pending;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(input, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    pending.append(chunk, got);
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "quit") return 0;
      if (!line.empty()) Run(line);
    }
  }
  return 0;
}
