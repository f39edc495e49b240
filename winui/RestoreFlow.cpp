// The main window's Restore: btnRestore asks for the folder with the run's dialog and
// checks, srestore plans in its worker while the progress bar runs, the window asks its
// own warning (or refuses a plan that does not fit), and the report area shows the
// restore's lines. Window thread only.
#include "winui/hvsavegameUnit1.h"

#include <commctrl.h>

#include <stdexcept>

#include "base/exception.h"
#include "engine/programtexts.h"
#include "engine/restorereport.h"
#include "engine/runcheck.h"
#include "platform/win32/widepath.h"
#include "winui/WarningBox.h"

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

void TfrmHVSave::ShowPlanning(bool planning) {
  // Planning tells no progress: the bar runs without a position until it is asked.
  const LONG_PTR style = ::GetWindowLongPtrW(pbProgress, GWL_STYLE);
  ::SetWindowLongPtrW(pbProgress, GWL_STYLE, planning ? style | PBS_MARQUEE : style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
  ::SendMessageW(pbProgress, PBM_SETMARQUEE, planning, 0);
  if (!planning) ::SendMessageW(pbProgress, PBM_SETPOS, 0, 0);
}

void TfrmHVSave::btnRestoreClick(HWND) {
  if (!DirBrowseDialog1->Execute() || !FHandle) return;
  if (!DirBrowseDialog1->DirNameIsPath()) throw Exception(kNotAFolderMessage);
  const std::string folder = Narrow(DirBrowseDialog1->DirName());
  // The restore writes where the run wrote, so it is checked as a run without
  // compression is.
  const TRunCheck check =
      CheckRun(folder, {false, false}, [this](const std::string& path) { return TDriveCheck(sopt->CheckDrive(path)); });
  if (!check.MayRun()) throw Exception(WindowRefusalText(check));
  FRestoreFolder = folder;
  EnableControls(false);
  ShowPlanning(true);
  srestore->Restore(RunPath(folder), false);
}

bool TfrmHVSave::srestorePlanned(TComponent*, const TRestoreQuestion& Question) {
  // The worker waits for this answer; the boxes' own loops go on serving the window.
  ShowPlanning(false);
  if (!Question.Fits) {
    FApplication.ShowException(
        std::runtime_error(RestoreSpaceText(Question.Needed, Question.Free.value_or(0), FDecimalSeparator)));
    return false;
  }
  const std::string warning =
      RestoreWarningText(Question.Names, Question.Uncompress, Question.Needed, Question.Free, false, FDecimalSeparator);
  return FHandle && WarningYesNo(FHandle, ControlLines(warning), Widen(FRestoreFolder)) == TModalResult::Yes;
}

void TfrmHVSave::srestoreCompleted(TComponent*) {
  // A restore not applied changed nothing, and the report of the last run stays.
  if (srestore->Applied) ShowReport(RestoreReportLines(srestore->Report, FDecimalSeparator));
  EnableControls(true);
  if (!::GetFocus() && ::GetActiveWindow() == FHandle) ::SetFocus(btnRestore);
}

}  // namespace hv
