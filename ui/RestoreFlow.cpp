// The main window's Restore: btnRestore asks for the folder with the run's dialog and
// checks, srestore plans in its worker while the progress bar runs, the window asks its
// own warning (or refuses a plan that does not fit), and the report area shows the
// restore's lines. Window thread only.
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <stdexcept>

#include "base/exception.h"
#include "engine/restorereport.h"
#include "engine/runcheck.h"
#include "ui/ApplicationErrors.h"
#include "ui/WarningBox.h"
#include "ui/hvsavegameUnit1.h"

namespace hv {

void TfrmHVSave::CreateRestore() {
  srestore = std::make_unique<THVSaveGameRestore>(this);
  srestore->OnPlanned = [this](TComponent* Sender, const TRestoreQuestion& Question) {
    return srestorePlanned(Sender, Question);
  };
  srestore->OnProgress = [this](TComponent* Sender, int32_t FilesProcessed, int32_t TotalFiles) {
    soptProgress(Sender, FilesProcessed, TotalFiles);
  };
  srestore->OnCompleted = [this](TComponent* Sender) { srestoreCompleted(Sender); };
}

void TfrmHVSave::btnRestoreClick(QObject*) {
  if (!DirBrowseDialog1->Execute()) return;
  const std::string folder = DirBrowseDialog1->DirName();
  // The restore writes where the run wrote, so it is checked as a run without
  // compression is.
  const TRunCheck check =
      CheckRun(folder, {false, false}, [this](const std::string& path) { return TDriveCheck(sopt->CheckDrive(path)); });
  if (!check.MayRun()) throw Exception(WindowRefusalText(check));
  FRestoreFolder = folder;
  EnableControls(false);
  // Planning tells no progress: the bar runs without a position until the first step.
  pbProgress->setRange(0, 0);
  srestore->Restore(RunPath(folder), false);
}

bool TfrmHVSave::srestorePlanned(TComponent*, const TRestoreQuestion& Question) {
  // The worker waits for this answer; the boxes' own loops go on serving the window.
  pbProgress->setRange(0, 100);
  pbProgress->setValue(0);
  if (!Question.Fits) {
    ShowException(std::runtime_error(RestoreSpaceText(Question.Needed, Question.Free.value_or(0), FDecimalSeparator)));
    return false;
  }
  const std::string warning =
      RestoreWarningText(Question.Names, Question.Uncompress, Question.Needed, Question.Free, false, FDecimalSeparator);
  const QString text = QString::fromStdString(warning) + QLatin1String("\n\n") +
                       WarningBoxLine(QFile::decodeName(FRestoreFolder.c_str()));
  return WarningYesNo(text, this) == TModalResult::Yes;
}

void TfrmHVSave::srestoreCompleted(TComponent*) {
  // A restore not applied changed nothing, and the report of the last run stays.
  if (srestore->Applied) ShowReport(RestoreReportLines(srestore->Report, FDecimalSeparator));
  EnableControls(true);
}

}  // namespace hv
