#include "winui/Application.h"

#include <cwctype>
#include <vector>

#include "engine/programtexts.h"
#include "platform/win32/widepath.h"

namespace hv {

namespace {

constexpr wchar_t kApplicationClass[] = L"TApplication";

std::wstring ProgramFilePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

HICON ProgramIcon(int size) {
  const HANDLE icon = ::LoadImageW(::GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
  return icon ? static_cast<HICON>(icon) : ::LoadIconW(nullptr, IDI_APPLICATION);
}

// The visible, enabled windows of the calling thread but the application's own.
std::vector<HWND> EnabledWindows(HWND except) {
  struct TFound {
    HWND Except;
    std::vector<HWND> Windows;
  } found{except, {}};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto& f = *reinterpret_cast<TFound*>(data);
        if (window != f.Except && ::IsWindowVisible(window) && ::IsWindowEnabled(window)) f.Windows.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.Windows;
}

}  // namespace

std::wstring ApplicationTitle(const std::wstring& programFilePath) {
  return Widen(ApplicationTitle(Narrow(programFilePath)));
}

std::wstring ExceptionMessageText(const std::wstring& message) {
  return Widen(ExceptionMessageText(Narrow(message)));
}

TApplication::TApplication() : FTitle(ApplicationTitle(ProgramFilePath())) {
  // No size, at the screen's centre: the window is never seen, but it is a window of the
  // desktop with a caption, so the task bar gives it a button.
  const int x = ::GetSystemMetrics(SM_CXSCREEN) / 2;
  const int y = ::GetSystemMetrics(SM_CYSCREEN) / 2;
  if (!CreateBound({kApplicationClass},
                   {0, FTitle.c_str(), WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, x, y, 0, 0}))
    throw std::runtime_error("The application's window cannot be created.");
  ::SendMessageW(FHandle, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(ProgramIcon(::GetSystemMetrics(SM_CXICON))));
  ::SendMessageW(FHandle, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(ProgramIcon(::GetSystemMetrics(SM_CXSMICON))));
  // Shown without being activated: from here on the program has its task-bar button.
  ::ShowWindow(FHandle, SW_SHOWNOACTIVATE);
}

TApplication::~TApplication() = default;

LRESULT TApplication::UnboundMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_GETMINMAXINFO) {
    // The system's least size for a captioned window, which creating it asks for too,
    // would make it seen.
    reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {0, 0};
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT TApplication::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_GETMINMAXINFO:
      return UnboundMessage(FHandle, msg, wParam, lParam);
    case WM_ACTIVATE:
      // Activated from the task bar: the window the user last worked in (the main window,
      // or a box it shows) takes over.
      if (LOWORD(wParam) != WA_INACTIVE && !::IsIconic(FHandle)) {
        const HWND popup = ::GetLastActivePopup(FHandle);
        if (popup && popup != FHandle && ::IsWindowEnabled(popup)) ::SetActiveWindow(popup);
        return 0;
      }
      break;
    case WM_SYSCOMMAND:
      // Restored from the task bar: the windows hidden with it come back.
      if ((wParam & 0xFFF0) == SC_RESTORE) {
        const LRESULT result = DefaultMessage(msg, wParam, lParam);
        if (FMainHidden && FMainWindow && ::IsWindow(FMainWindow)) {
          FMainHidden = false;
          ::ShowWindow(FMainWindow, SW_SHOW);
          ::SetActiveWindow(::GetLastActivePopup(FHandle));
        }
        return result;
      }
      break;
    case WM_CLOSE:
      if (FMainWindow) ::PostMessageW(FMainWindow, WM_CLOSE, 0, 0);
      return 0;
    default:
      break;
  }
  return DefaultMessage(msg, wParam, lParam);
}

TTaskWindowsDisabled::TTaskWindowsDisabled(HWND applicationWindow)
    : FWasActive(::GetActiveWindow()), FDisabled(EnabledWindows(applicationWindow)) {
  for (HWND window : FDisabled) ::EnableWindow(window, FALSE);
}

TTaskWindowsDisabled::~TTaskWindowsDisabled() {
  for (HWND window : FDisabled)
    if (::IsWindow(window)) ::EnableWindow(window, TRUE);
  if (FWasActive && ::IsWindow(FWasActive) && ::IsWindowVisible(FWasActive)) ::SetActiveWindow(FWasActive);
}

void TApplication::ShowException(const std::exception& error) {
  const TTaskWindowsDisabled disabled(FHandle);
  const std::wstring text = ExceptionMessageText(Widen(error.what()));
  ::MessageBoxW(FHandle, text.c_str(), FTitle.c_str(), MB_ICONERROR | MB_OK);
}

void TApplication::Minimize() {
  // The main window goes out of sight with the application (not every system hides the
  // windows an owner has when it is minimised).
  if (FMainWindow && ::IsWindowVisible(FMainWindow)) {
    FMainHidden = true;
    ::ShowWindow(FMainWindow, SW_HIDE);
  }
  ::ShowWindow(FHandle, SW_MINIMIZE);
}

int TApplication::Run() {
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // The main window's keyboard interface: Tab and Shift+Tab between its controls, Space
    // on the focused button or check box.
    if (FMainWindow && ::IsDialogMessageW(FMainWindow, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

}  // namespace hv
