// hv_window_screenshots: starts the program's window on the display (Xvfb in
// scripts/screenshot-window.sh) and saves what a person sees: the window before a run,
// the folder dialog as it opens on the home folder and again after Ctrl+H has shown the
// hidden folders, the warning box naming the chosen folder and saying what the run will
// do (once the tree is read), the window after the run (or the error box when no btrfs
// volume can be made), then Restore's warning and the window with the restore's report,
// as PNG files in the folder given as the argument. The home folder is a small tree whose
// saves lie below a hidden folder,
// as a Linux game keeps them.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "tests/support/btrfsvolume.h"
#include "tests/support/temptree.h"
#include "tests/ui/WindowTestSupport.h"
#include "ui/WarningBox.h"
#include "ui/XPTheme.h"
#include "ui/hvsavegameUnit1.h"

namespace {

QString gOutput;

// Saves the screen's pixels under the window (with a small margin), as shown.
void Capture(const QWidget& window, const char* name) {
  QTest::qWait(300);  // let it paint
  const QRect area = window.frameGeometry().adjusted(-8, -8, 8, 8);
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  const QString file = QDir(gOutput).filePath(QLatin1String(name) + QLatin1String(".png"));
  std::printf("%s %s\n", shot.save(file) ? "saved" : "could not save", qPrintable(file));
}

const char* const kSaves = ".local/share/Halvane/Saves";

void FillHome(hvtest::TTempTree& tree) {
  const std::string world(3 << 20, 'w');
  const std::string player(700000, 'p');
  const std::string saves = kSaves;
  for (const char* slot : {"slot1", "slot2", "slot3"}) {
    tree.Write(saves + "/" + slot + "/world.sav", world);
    tree.Write(saves + "/" + slot + "/player.sav", player + slot);
  }
  tree.Write(saves + "/Current/world.sav", world);
  for (const char* folder : {"Documents", "Music", "Pictures", ".config/halvane", ".cache", ".steam/steam"})
    tree.MakeFolder(folder);
}

}  // namespace

int main(int argc, char** argv) {
  hv::InitCommonControls();
  QApplication application(argc, argv);
  gOutput = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();

  hvtest::TBtrfsVolume& volume = hvtest::TBtrfsVolume::Shared();
  if (!volume.Available()) std::printf("no btrfs volume (%s): the error box is shown instead\n", volume.SkipReason().c_str());
  hvtest::TTempTree tree(volume.Available() ? volume.MountPoint() : "");
  FillHome(tree);
  ::setenv("HOME", tree.Root().c_str(), 1);
  const std::string saves = tree.Path(kSaves);

  hv::TfrmHVSave frm;
  QApplication::setWindowIcon(frm.windowIcon());
  frm.show();
  if (!QTest::qWaitForWindowExposed(&frm)) std::printf("the window was not shown\n");
  Capture(frm, "window-before");

  hvtest::TModalScript script({
      [&] {
        QDialog* dialog = frm.DirBrowseDialog1->OpenDialog();
        // Ctrl+H is a shortcut of the dialog's window: it reaches the active window only.
        if (!dialog || !dialog->isVisible() || !dialog->isActiveWindow()) return false;
        Capture(*dialog, "dialog-home");
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("folderTree"));
        QTest::keyClick(view, Qt::Key_H, Qt::ControlModifier);
        Capture(*dialog, "dialog-hidden");
        return hvtest::ChooseFolder(frm, saves)();
      },
      [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible()) return false;
        if (auto* warning = dynamic_cast<hv::TWarningBox*>(box)) {
          Capture(*warning, "warning");
          warning->YesButton()->click();
        } else {
          Capture(*box, "error");
          box->close();
        }
        return true;
      },
  });
  frm.Button1->click();
  if (!QTest::qWaitFor([&] { return frm.Button1->isEnabled(); }, 120000)) std::printf("the run did not end\n");
  Capture(frm, "window-after");
  if (!script.Done()) return 1;

  // Restore over the same folder: its own warning, then its report.
  hvtest::TModalScript restore({
      hvtest::ChooseFolder(frm, saves),
      [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible()) return false;
        if (auto* warning = dynamic_cast<hv::TWarningBox*>(box)) {
          Capture(*warning, "restore-warning");
          warning->YesButton()->click();
        } else {
          Capture(*box, "restore-error");
          box->close();
        }
        return true;
      },
  });
  frm.btnRestore->click();
  if (!QTest::qWaitFor([&] { return restore.Done() && frm.btnRestore->isEnabled(); }, 120000))
    std::printf("the restore did not end\n");
  Capture(frm, "window-after-restore");
  return restore.Done() ? 0 : 1;
}
