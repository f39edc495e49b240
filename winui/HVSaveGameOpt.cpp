// HVSaveGameOpt: the program. The common controls are registered before any window exists,
// then the application object and the main window are made, and the message loop runs
// until the main window is closed.
#include "winui/hvsavegameUnit1.h"

#include <ole2.h>

#include "platform/win32/widepath.h"
#include "winui/Application.h"
#include "winui/XPTheme.h"

namespace {

// The shell's folder browser needs the window thread in a single-threaded apartment.
struct TOleSession {
  TOleSession() : Initialized(SUCCEEDED(::OleInitialize(nullptr))) {}
  ~TOleSession() {
    if (Initialized) ::OleUninitialize();
  }
  const bool Initialized;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // A drive without its medium (an empty card reader) answers the drive check with an
  // error instead of the system's "insert a disk" box.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS);
  hv::InitCommonControls();
  const TOleSession ole;
  try {
    hv::TApplication Application;
    hv::TfrmHVSave frmHVSave(Application);
    Application.SetMainWindow(frmHVSave.Handle());
    frmHVSave.Show();
    return Application.Run();
  } catch (const std::exception& error) {
    // Nothing could be shown: the window could not be made.
    ::MessageBoxW(nullptr, hv::Widen(error.what()).c_str(), L"HVSaveGameOpt", MB_ICONERROR | MB_OK);
    return 1;
  }
}
