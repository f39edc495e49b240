/*
 * Registers the common control classes once per process: call_once runs the registration on the
 * first call and skips it afterwards.
 */
#include "winui/XPTheme.h"

#include "platform/win32/windowsapi.h"
#include <commctrl.h>

#include <mutex>

namespace hv {

void InitCommonControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);
  });
}

}  // namespace hv
