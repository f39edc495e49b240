#include "ui/XPTheme.h"

#include <QApplication>
#include <mutex>

namespace hv {

void InitCommonControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Read when the application object is built: with it the desktop's platform theme
    // (GNOME, KDE, ...) chooses the widget style, colours and fonts, and the program
    // follows the desktop when its theme changes. It is the toolkit's default, stated
    // here so that nothing before the application object can switch it off.
    QApplication::setDesktopSettingsAware(true);
  });
}

}  // namespace hv
