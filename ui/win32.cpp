// The Win32 backend: one window procedure for every form, which finds the TForm behind the
// window and forwards to its handlers; controls are the system's Static, Button and progress
// bar; message boxes, the open dialog and the registry through the wide-character API.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/names.h"
#include "platform/utf.h"
#include "ui/backend.h"
#include "ui/dialogs.h"
#include "ui/failure.h"
#include "ui/form.h"
#include "ui/pacing.h"
#include "ui/registry.h"

namespace ui {
namespace {

HWND Hwnd(Handle window) { return reinterpret_cast<HWND>(window); }
Handle Wrap(HWND window) { return reinterpret_cast<Handle>(window); }

// The fonts each form made for itself and its controls, deleted with the form.
std::map<HWND, std::vector<HFONT>>& Fonts() {
  static std::map<HWND, std::vector<HFONT>> fonts;
  return fonts;
}

int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FaceInstalled(LOGFONTW description) {
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &description, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

void SetFace(LOGFONTW& description, const std::wstring& face) {
  std::fill(std::begin(description.lfFaceName), std::end(description.lfFaceName), L'\0');
  std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), description.lfFaceName);
}

// A system without the named face (Wine, a non-Japanese Windows) gets the nearest proportional
// Gothic face it has, rather than whatever the font mapper picks for the character set.
HFONT MakeFont(const FontResource& font, int height) {
  LOGFONTW description{};
  description.lfHeight = height;
  description.lfWeight = FW_NORMAL;
  description.lfCharSet = font.charset;
  SetFace(description, platform::Widen(font.name));
  if (!FaceInstalled(description)) {
    for (const wchar_t* face : {L"MS PGothic", L"MS UI Gothic", L"IPAPGothic", L"VL PGothic"}) {
      LOGFONTW substitute = description;
      SetFace(substitute, face);
      if (FaceInstalled(substitute)) {
        description = substitute;
        break;
      }
    }
  }
  return CreateFontIndirectW(&description);
}

// Display scale. What Windows before 10 lacks is looked up at run time; without it the whole
// screen has one resolution, the screen's LOGPIXELSY.
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

template <class Function>
Function SystemFunction(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (!handle) handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!handle) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)));
}

int ScreenDpi() {
  static auto forSystem = SystemFunction<UINT(WINAPI*)()>(L"user32.dll", "GetDpiForSystem");
  if (forSystem) return static_cast<int>(forSystem());
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDesignDpi;
}

int WindowDpi(HWND window) {
  static auto forWindow = SystemFunction<UINT(WINAPI*)(HWND)>(L"user32.dll", "GetDpiForWindow");
  if (forWindow) {
    if (UINT dpi = forWindow(window)) return static_cast<int>(dpi);
  }
  // Windows 8.1: the resolution of the monitor that holds most of the window.
  static auto forMonitor =
      SystemFunction<HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*)>(L"shcore.dll", "GetDpiForMonitor");
  if (forMonitor) {
    UINT x = 0, y = 0;
    if (SUCCEEDED(forMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), 0, &x, &y)) && y) {
      return static_cast<int>(y);
    }
  }
  return ScreenDpi();
}

// The outer size of a window with the given client area, with the frame of that resolution.
SIZE FrameSize(DWORD style, int clientWidth, int clientHeight, int dpi) {
  static auto forDpi =
      SystemFunction<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>(L"user32.dll", "AdjustWindowRectExForDpi");
  RECT frame = {0, 0, clientWidth, clientHeight};
  if (!forDpi || !forDpi(&frame, style, FALSE, 0, static_cast<UINT>(dpi))) AdjustWindowRectEx(&frame, style, FALSE, 0);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// The program's icon drawn at the caption's and the task switcher's sizes for `dpi`, rather than
// one image the system shrinks or stretches.
void SetIcons(HWND window, int dpi) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const std::pair<WPARAM, int> icons[] = {{ICON_SMALL, 16}, {ICON_BIG, 32}};
  for (const auto& [kind, pixels] : icons) {
    int size = ScaleToDpi(pixels, dpi);
    auto icon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, size, size, 0));
    if (!icon) continue;
    if (auto previous = reinterpret_cast<HICON>(SendMessageW(window, WM_SETICON, kind, reinterpret_cast<LPARAM>(icon)))) {
      DestroyIcon(previous);
    }
  }
}

// The resource each form was made from: every new resolution is laid out from it.
std::map<HWND, const FormResource*>& Resources() {
  static std::map<HWND, const FormResource*> resources;
  return resources;
}

// The one place a form takes a resolution: its icons, its fonts and each control's place and
// size from `layout`, the resource laid out at `dpi`.
void LayOutContents(HWND window, const FormResource& resource, const FormLayout& layout, int dpi) {
  SetIcons(window, dpi);
  std::vector<HFONT> fonts = {MakeFont(resource.font, layout.fontHeight)};
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.front()), FALSE);
  for (size_t at = 0; at < layout.controls.size(); ++at) {
    const ControlLayout& control = layout.controls[at];
    HWND child = GetDlgItem(window, control.id);
    if (!child) continue;
    HFONT font = fonts.front();
    if (resource.controls[at].font.name) {
      fonts.push_back(MakeFont(resource.controls[at].font, control.fontHeight));
      font = fonts.back();
    }
    SetWindowPos(child, nullptr, control.left, control.top, control.width, control.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (resource.controls[at].autoSize) native::FitToText(Wrap(child));
  }
  // The old fonts go once no control uses them any more.
  std::vector<HFONT>& owned = Fonts()[window];
  for (HFONT font : owned) DeleteObject(font);
  owned = fonts;
  InvalidateRect(window, nullptr, TRUE);
}

// Lays the form and its controls out again for `dpi`, from the resource; the window takes
// `place` (the system's suggestion), or keeps its centre.
void ApplyDpi(HWND window, int dpi, const RECT* place) {
  auto found = Resources().find(window);
  if (found == Resources().end()) return;
  const FormResource& resource = *found->second;
  FormLayout layout = LayoutAt(resource, dpi);
  RECT outer = {};
  if (place) {
    outer = *place;
  } else {
    GetWindowRect(window, &outer);
    SIZE size = FrameSize(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), layout.clientWidth,
                          layout.clientHeight, dpi);
    int centreX = (outer.left + outer.right) / 2;
    int centreY = (outer.top + outer.bottom) / 2;
    outer = {centreX - size.cx / 2, centreY - size.cy / 2, centreX - size.cx / 2 + size.cx,
             centreY - size.cy / 2 + size.cy};
  }
  SetWindowPos(window, nullptr, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  LayOutContents(window, resource, layout, dpi);
}

}  // namespace

namespace native {
bool DesktopMessage(TForm& form, HWND window, UINT message, WPARAM wParam);
}  // namespace native

namespace {

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    // Per monitor (v1) on Windows 10 1607: the caption and frame follow the resolution as well.
    static auto nonClient = SystemFunction<BOOL(WINAPI*)(HWND)>(L"user32.dll", "EnableNonClientDpiScaling");
    if (nonClient) nonClient(window);
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form && native::DesktopMessage(*form, window, message, wParam)) return 0;
  if (form) {
    switch (message) {
      case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
          int id = LOWORD(wParam);
          Guarded([&] { form->HandleCommand(id); });
          return 0;
        }
        break;
      case WM_CLOSE:
        Guarded([&] { form->HandleClose(); });
        return 0;
      case WM_DPICHANGED:
        Guarded([&] { ApplyDpi(window, HIWORD(wParam), reinterpret_cast<const RECT*>(lParam)); });
        return 0;
      // The size the window will have at the new resolution, so that the system's suggested
      // rectangle holds the client area of the resource's figures exactly.
      case WM_GETDPISCALEDSIZE: {
        auto found = Resources().find(window);
        if (found == Resources().end()) break;
        int dpi = static_cast<int>(wParam);
        FormLayout layout = LayoutAt(*found->second, dpi);
        *reinterpret_cast<SIZE*>(lParam) = FrameSize(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)),
                                                      layout.clientWidth, layout.clientHeight, dpi);
        return TRUE;
      }
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterFormClass(const std::wstring& className) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, className.c_str(), &existing)) return;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = FormProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, L"MAINICON");
  if (!windowClass.hIcon) windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = className.c_str();
  if (!RegisterClassExW(&windowClass)) throw Failure("The window class cannot be registered");
}

void Dispatch(MSG& message) {
  TForm* main = Application().MainForm();
  // Tab and Enter move between and press the form's buttons, as in a dialog.
  if (main && IsDialogMessageW(Hwnd(main->handle()), &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace

namespace native {

Handle CreateFormWindow(const FormResource& resource, TForm& form) {
  std::wstring className = platform::Widen(resource.className);
  RegisterFormClass(className);
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
  if (resource.borderIcons & kSystemMenu) style |= WS_SYSMENU;
  if (resource.borderIcons & kMinimize) style |= WS_MINIMIZEBOX;
  // Laid out first for the screen's resolution; a window that opens on a monitor of another
  // resolution is laid out again below.
  int dpi = ScreenDpi();
  FormLayout layout = LayoutAt(resource, dpi);
  SIZE frame = FrameSize(style, layout.clientWidth, layout.clientHeight, dpi);
  int left = GetSystemMetrics(SM_XVIRTUALSCREEN) + (GetSystemMetrics(SM_CXVIRTUALSCREEN) - frame.cx) / 2;
  int top = GetSystemMetrics(SM_YVIRTUALSCREEN) + (GetSystemMetrics(SM_CYVIRTUALSCREEN) - frame.cy) / 2;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND window = CreateWindowExW(0, className.c_str(), platform::Widen(resource.caption).c_str(), style, left,
                                top, frame.cx, frame.cy, nullptr, nullptr, instance, &form);
  if (!window) throw Failure("The window cannot be created");
  Resources()[window] = &resource;

  // Creation order is tab order; controls that take no focus come first. Their places and fonts
  // come with the layout below.
  std::vector<const ControlResource*> order;
  for (size_t at = 0; at < resource.controlCount; ++at) order.push_back(&resource.controls[at]);
  std::stable_sort(order.begin(), order.end(),
                   [](const ControlResource* a, const ControlResource* b) { return a->tabOrder < b->tabOrder; });
  for (const ControlResource* control : order) {
    const wchar_t* controlClass = L"Static";
    DWORD controlStyle = WS_CHILD | WS_VISIBLE;
    if (control->kind == ControlKind::kLabel) controlStyle |= SS_LEFTNOWORDWRAP;
    if (control->kind == ControlKind::kButton) {
      controlClass = L"Button";
      controlStyle |= WS_TABSTOP | BS_PUSHBUTTON;
    }
    if (control->kind == ControlKind::kProgressBar) controlClass = PROGRESS_CLASSW;
    if (!control->enabled) controlStyle |= WS_DISABLED;
    HWND child = CreateWindowExW(0, controlClass, platform::Widen(control->caption ? control->caption : "").c_str(),
                                 controlStyle, 0, 0, 0, 0, window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(control->id)), instance, nullptr);
    if (!child) throw Failure("A control cannot be created");
    if (control->kind == ControlKind::kProgressBar) {
      SendMessageW(child, PBM_SETRANGE32, static_cast<WPARAM>(control->min), static_cast<LPARAM>(control->max));
      SendMessageW(child, PBM_SETPOS, static_cast<WPARAM>(control->min), 0);
    }
  }
  LayOutContents(window, resource, layout, dpi);
  if (WindowDpi(window) != dpi) ApplyDpi(window, WindowDpi(window), nullptr);
  // Accelerator underlines are shown without waiting for the Alt key.
  SendMessageW(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL), 0);
  return Wrap(window);
}

Handle ChildWindow(Handle form, int id) { return Wrap(GetDlgItem(Hwnd(form), id)); }

void ShowFormWindow(Handle form) {
  HWND window = Hwnd(form);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  if (HWND first = GetNextDlgTabItem(window, nullptr, FALSE)) SetFocus(first);
}

void DestroyFormWindow(Handle form) {
  HWND window = Hwnd(form);
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  auto bigIcon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0));
  auto smallIcon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
  DestroyWindow(window);
  if (bigIcon) DestroyIcon(bigIcon);
  if (smallIcon) DestroyIcon(smallIcon);
  for (HFONT font : Fonts()[window]) DeleteObject(font);
  Fonts().erase(window);
  Resources().erase(window);
}

void SetText(Handle window, const std::string& text) {
  SetWindowTextW(Hwnd(window), platform::Widen(text).c_str());
}

std::string Text(Handle window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(Hwnd(window))) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(Hwnd(window), text.data(), static_cast<int>(text.size()))));
  return platform::Narrow(text);
}

// Measured as the Static draws it: ampersands mark accelerators and take no room.
void FitToText(Handle window) {
  HWND label = Hwnd(window);
  std::wstring text = platform::Widen(Text(window));
  if (text.empty()) text = L" ";
  HDC context = GetDC(label);
  HGDIOBJ previous = SelectObject(context, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
  RECT extent = {0, 0, 0, 0};
  DrawTextW(context, text.c_str(), static_cast<int>(text.size()), &extent, DT_CALCRECT | DT_LEFT | DT_EXPANDTABS);
  SelectObject(context, previous);
  ReleaseDC(label, context);
  SetWindowPos(label, nullptr, 0, 0, extent.right, extent.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(label, nullptr, TRUE);
}

void SetEnabled(Handle window, bool enabled) {
  HWND control = Hwnd(window);
  bool focused = GetFocus() == control;
  EnableWindow(control, enabled ? TRUE : FALSE);
  // A disabled control keeps no focus: it passes to the next one, or to the form.
  if (!enabled && focused) {
    HWND parent = GetParent(control);
    HWND next = GetNextDlgTabItem(parent, control, FALSE);
    SetFocus(next && next != control && IsWindowEnabled(next) ? next : parent);
  }
}

bool Enabled(Handle window) { return IsWindowEnabled(Hwnd(window)) != FALSE; }

void DrawPendingPositions() { pacing::DrawWaiting(); }

// The performance counter rather than GetTickCount, whose 10 to 16 ms steps would make a quick
// drawing look as slow as a step.
uint32_t Milliseconds() {
  static const int64_t frequency = [] {
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);
    return value.QuadPart;
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<uint32_t>(now.QuadPart / (frequency / 1000));
}

void DrawPosition(Handle bar, int32_t position) {
  SendMessageW(Hwnd(bar), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void SetRange(Handle window, int32_t min, int32_t max) {
  DrawPendingPositions();
  SendMessageW(Hwnd(window), PBM_SETRANGE32, static_cast<WPARAM>(min), static_cast<LPARAM>(max));
}

int32_t RangeMin(Handle window) {
  return static_cast<int32_t>(SendMessageW(Hwnd(window), PBM_GETRANGE, TRUE, 0));
}

int32_t RangeMax(Handle window) {
  return static_cast<int32_t>(SendMessageW(Hwnd(window), PBM_GETRANGE, FALSE, 0));
}

void SetPosition(Handle window, int32_t position) {
  HWND bar = Hwnd(window);
  PBRANGE range{};
  SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
  // The bar keeps its position inside its range, and so does the value waiting to be drawn.
  position = std::clamp(position, static_cast<int32_t>(range.iLow), static_cast<int32_t>(range.iHigh));
  pacing::Set(window, position);
}

int32_t Position(Handle window) {
  int32_t waiting = 0;
  if (pacing::Waiting(window, &waiting)) return waiting;
  return static_cast<int32_t>(SendMessageW(Hwnd(window), PBM_GETPOS, 0, 0));
}

void InitializeSystem() {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

std::string ModulePath() { return platform::ModulePath(); }

std::string LowerCase(const std::string& text) {
  std::wstring wide = platform::Widen(text);
  if (!wide.empty()) CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return platform::Narrow(wide);
}

void ShowBox(BoxKind kind, const std::string& text, const std::string& caption, bool terminating) {
  // A quit message waiting in the queue ends the box's modal loop at once, and is put back.
  DrawPendingPositions();
  if (terminating) PostQuitMessage(0);
  UINT flags = MB_OK | MB_TASKMODAL | (kind == BoxKind::kFailure ? MB_ICONSTOP : 0);
  MessageBoxW(nullptr, platform::Widen(text).c_str(), platform::Widen(caption).c_str(), flags);
}

void Beep(unsigned type) { ::MessageBeep(type); }

void EndProcess(int exitCode) { ::ExitProcess(static_cast<UINT>(exitCode)); }

}  // namespace native

void TApplication::Run(const std::function<void()>& atStart) {
  if (mainForm_) mainForm_->Show();
  if (atStart) Guarded(atStart);
  MSG message;
  while (!terminated_) {
    native::DrawPendingPositions();
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      terminated_ = true;
      break;
    }
    Dispatch(message);
  }
}

void TApplication::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      terminated_ = true;
      continue;
    }
    Dispatch(message);
  }
  pacing::DrawWaitingIfDue();
}

void TApplication::Terminate() {
  terminated_ = true;
  PostQuitMessage(0);
}

bool TOpenDialog::Execute() {
  native::DrawPendingPositions();
  files_.clear();
  std::wstring filter = platform::Widen(Filter);
  std::replace(filter.begin(), filter.end(), L'|', L'\0');
  filter.append(2, L'\0');
  std::wstring initialDir = platform::Widen(InitialDir);
  std::vector<wchar_t> buffer(kBufferSize, L'\0');

  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = Application().MainForm() ? Hwnd(Application().MainForm()->handle()) : nullptr;
  request.lpstrFilter = filter.c_str();
  request.nFilterIndex = static_cast<DWORD>(FilterIndex);
  request.lpstrFile = buffer.data();
  request.nMaxFile = static_cast<DWORD>(buffer.size());
  request.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  request.Flags = OFN_EXPLORER;
  if (Options & ofHideReadOnly) request.Flags |= OFN_HIDEREADONLY;
  if (Options & ofPathMustExist) request.Flags |= OFN_PATHMUSTEXIST;
  if (Options & ofFileMustExist) request.Flags |= OFN_FILEMUSTEXIST;
  if (Options & ofAllowMultiSelect) request.Flags |= OFN_ALLOWMULTISELECT;
  if (Options & ofEnableSizing) request.Flags |= OFN_ENABLESIZING;
  // Cancelled, or failed (a selection too large for the buffer among others).
  if (!GetOpenFileNameW(&request)) return false;

  // One full path, or the folder followed by the chosen names, each ended by a zero.
  const wchar_t* at = buffer.data();
  std::wstring first = at;
  at += first.size() + 1;
  if (*at == L'\0') {
    files_.push_back(platform::Narrow(first));
    return true;
  }
  std::wstring folder = first;
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  while (*at != L'\0') {
    std::wstring name = at;
    files_.push_back(platform::Narrow(folder + name));
    at += name.size() + 1;
  }
  return true;
}

bool TRegistry::OpenKey(const std::string& key) {
  CloseKey();
  std::wstring path = platform::Widen(!key.empty() && key[0] == '\\' ? key.substr(1) : key);
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  key_ = reinterpret_cast<uintptr_t>(opened);
  return true;
}

bool TRegistry::ValueExists(const std::string& name) {
  return key_ && RegQueryValueExW(reinterpret_cast<HKEY>(key_), platform::Widen(name).c_str(), nullptr, nullptr,
                                  nullptr, nullptr) == ERROR_SUCCESS;
}

std::string TRegistry::ReadString(const std::string& name) {
  if (!key_) return {};
  HKEY key = reinterpret_cast<HKEY>(key_);
  std::wstring wideName = platform::Widen(name);
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) {
    return {};
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw Failure(WrongTypeText(name));
  std::wstring text(size / sizeof(wchar_t) + 2, L'\0');
  DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) !=
      ERROR_SUCCESS) {
    return {};
  }
  text.resize(std::min<size_t>(text.find(L'\0'), got / sizeof(wchar_t)));
  return platform::Narrow(text);
}

void TRegistry::CloseKey() {
  if (key_) RegCloseKey(reinterpret_cast<HKEY>(key_));
  key_ = 0;
}

}  // namespace ui
