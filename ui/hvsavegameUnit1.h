#pragma once
// The program's main window.
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "engine/programtexts.h"
#include "engine/restoreopt.h"
#include "engine/savegameutils.h"
#include "ui/DirBrowseDialog.h"

class QCheckBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace Ui {
class TfrmHVSave;  // the window's stored layout (resources/hvsavegameUnit1.ui)
}

namespace hv {

// The main window: the user chooses a folder with Button1; sopt reads the tree in its
// worker thread and plans the run while pbProgress follows the reading; the warning then
// says what the plan will do, and on "Yes" sopt applies it while pbProgress follows the
// run; at the end mmoStatus shows the six-line report. The window creates its
// controls from its stored layout, then its two components, and frees them when it is
// destroyed (which also stops a run in progress without leaving a replacement half done).
// Window thread only: sopt's notifications are dispatched by the toolkit's event loop,
// so soptProgress and soptCompleted run there while the worker waits.
class TfrmHVSave : public QWidget, public TComponent {
public:
  explicit TfrmHVSave(QWidget* parent = nullptr);
  ~TfrmHVSave() override;

  // The parts of the window, in declaration order (the layout creates the controls
  // first, then DirBrowseDialog1 and sopt).
  QPushButton* Button1 = nullptr;
  std::unique_ptr<TDirBrowseDialog> DirBrowseDialog1;
  QProgressBar* pbProgress = nullptr;
  QPlainTextEdit* mmoStatus = nullptr;
  QCheckBox* chkCompress = nullptr;
  std::unique_ptr<THVSaveGameOpt> sopt;
  // Restore (ui/RestoreFlow.cpp): gives every name that shares its file a file of its own.
  QPushButton* btnRestore = nullptr;
  std::unique_ptr<THVSaveGameRestore> srestore;

  // The handlers. Button1Click may throw Exception; its connection to the button hands
  // that to the application's default exception handling.
  void Button1Click(QObject* Sender);
  void soptProgress(TComponent* Sender, int32_t FilesProcessed, int32_t TotalFiles);
  void soptPlanned(TComponent* Sender);
  void soptCompleted(TComponent* Sender);
  void btnRestoreClick(QObject* Sender);
  bool srestorePlanned(TComponent* Sender, const TRestoreQuestion& Question);
  void srestoreCompleted(TComponent* Sender);

  // The decimal separator of the report: read from the window's locale (the user's,
  // unless the program chose another) when the window is created and whenever the
  // locale changes.
  char DecimalSeparator() const { return FDecimalSeparator; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void AskAndApply();
  void EnableControls(bool enabled);
  void ReadDecimalSeparator();
  void CreateRestore();
  void ShowReport(const std::vector<std::string>& lines);
  void FitFont();
  QSize FrameRoom() const;
  void PlaceOnScreen();

  std::unique_ptr<Ui::TfrmHVSave> FLayout;
  QSize FOuterSize;  // the window's outer size, as stored in its layout
  char FDecimalSeparator = '.';
  // The folder being planned, its "Compress" and the notes of its checks, from Button1Click
  // to the warning's answer.
  std::string FPlanFolder;
  bool FPlanCompress = false;
  std::vector<std::string> FPlanNotes;
  bool FPlaced = false;  // centred on the screen at its first showing
  bool FFramed = false;  // first exposed: the frame was taken into account, if it had one
  std::string FRestoreFolder;  // the folder of the restore in progress, as the warning names it
};

}  // namespace hv
