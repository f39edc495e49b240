// HVSaveGameOpt: the program. It takes the desktop's native look, creates the application
// object and the main window, and runs the event loop until the window is closed.
#include <QApplication>
#include <QIcon>

#include "ui/XPTheme.h"
#include "ui/hvsavegameUnit1.h"

int main(int argc, char** argv) {
  hv::InitCommonControls();
  QApplication application(argc, argv);
  // Ties the program's windows to its desktop entry (task bar button and icon).
  QGuiApplication::setDesktopFileName(QStringLiteral("hvsavegameopt"));
  hv::TfrmHVSave frmHVSave;
  QApplication::setWindowIcon(frmHVSave.windowIcon());
  frmHVSave.show();
  return application.exec();
}
