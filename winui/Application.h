#pragma once
// The application object: the program's hidden owner window, its title, the default
// handling of exceptions that leave a control's handler, and the message loop. Window
// thread only.
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/windowbase.h"

namespace hv {

// The engine's ApplicationTitle and ExceptionMessageText (engine/programtexts.h), over
// the system's wide strings.
std::wstring ApplicationTitle(const std::wstring& programFilePath);
std::wstring ExceptionMessageText(const std::wstring& message);

// The owner of every window of the program. Its own window has no size and so is never
// seen, but it is the one top-level window without an owner: the task bar's button is its
// button and shows the application's title and icon. Minimising the main window minimises
// it (which hides the windows it owns), restoring it from the task bar brings them back,
// and closing it there closes the main window.
class TApplication : public TWindowBase<TApplication> {
public:
  // Application.Initialize: creates the owner window, titled after the running program.
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  HWND Handle() const { return FHandle; }
  const std::wstring& Title() const { return FTitle; }
  // The window whose closing ends the message loop; it is activated when the application
  // is, and its minimising minimises the application.
  void SetMainWindow(HWND window) { FMainWindow = window; }
  HWND MainWindow() const { return FMainWindow; }

  // Shows the error box for an exception: owned by the application, captioned with its
  // title, the error icon and one OK button. Every other window of the program is disabled
  // while it is open, then enabled again, and the window that was active is activated.
  void ShowException(const std::exception& error);
  void Minimize();
  // Application.Run: the message loop, until the main window is gone. Returns the exit code.
  int Run();

  // The first message a captioned window gets comes before WM_NCCREATE.
  static LRESULT UnboundMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
  friend class TWindowBase<TApplication>;
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

  HWND FMainWindow = nullptr;
  bool FMainHidden = false;  // hidden by Minimize, shown again on restoring
  std::wstring FTitle;
};

// While it lives, the calling thread's visible and enabled windows but the application's
// own are disabled, as for a box the application owns: nothing behind the box can be
// used or closed. Then they are enabled again and the window that was active is activated.
class TTaskWindowsDisabled {
public:
  explicit TTaskWindowsDisabled(HWND applicationWindow);
  ~TTaskWindowsDisabled();
  TTaskWindowsDisabled(const TTaskWindowsDisabled&) = delete;
  TTaskWindowsDisabled& operator=(const TTaskWindowsDisabled&) = delete;

private:
  HWND FWasActive;
  std::vector<HWND> FDisabled;
};

// Runs a control's handler; an exception that leaves it is shown by the application's
// error box and goes no further (it may not unwind through the system's frames).
template <typename THandler>
void HandleControlEvent(TApplication& application, THandler&& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& error) {
    application.ShowException(error);
  } catch (...) {
    application.ShowException(std::runtime_error("Unknown exception"));
  }
}

}  // namespace hv
