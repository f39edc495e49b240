// Opens the folder dialog the way the program uses it, for a person to look at.
//   hv_dialog_demo [--start FOLDER] [--classic] [--shot FILE.png]
// With --shot the whole screen is saved once the dialog is up, and the dialog cancelled.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "ui/DirBrowseDialog.h"

namespace {

constexpr int kShotDelayMs = 800;

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string start, shot;
  bool classic = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--start") && i + 1 < argc) start = argv[++i];
    else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc) shot = argv[++i];
    else if (!std::strcmp(argv[i], "--classic")) classic = true;
  }
  hv::TDirBrowseDialog dialog(nullptr);
  dialog.SetTitle("Select the folder of saved games to optimize:");
  dialog.SetStartDir(start);
  dialog.SetStatusMsg(true);
  dialog.SetNewStyle(!classic);
  dialog.SetCentered(true);
  dialog.OnItemSelect = [](hv::TDirBrowseDialog*, const std::string& selitem, std::string& stext, bool& valid) {
    valid = !selitem.empty();
    stext = selitem;
  };
  QTimer shooter;
  shooter.setSingleShot(true);
  QObject::connect(&shooter, &QTimer::timeout, [&] {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      if (!screen->grabWindow(0).save(QFile::decodeName(shot.c_str()))) std::fprintf(stderr, "cannot write %s\n", shot.c_str());
    }
    if (QDialog* open = dialog.OpenDialog()) open->reject();
  });
  if (!shot.empty()) shooter.start(kShotDelayMs);
  if (!dialog.Execute()) return 1;
  std::printf("%s\n", dialog.DirName().c_str());
  return 0;
}
