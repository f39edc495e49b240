#include "engine/restoreopt.h"

#include <exception>

#include "engine/measurepass.h"
#include "engine/restorepass.h"
#include "platform/handles.h"

namespace hv {

namespace {

// Tells the window each step applied and each name left alone, from the worker thread.
class TRestoreNotes : public TReplaceObserver {
public:
  TRestoreNotes(const TWindowHandle& window, int32_t total) : FWindow(window), FTotal(total) {}
  void DuplicateReplaced() override {}
  void FileProcessed(int32_t processed) override {
    SendMessage(FWindow, WM_SGPROGRESS, static_cast<uintptr_t>(processed), FTotal);
  }
  void FileLeft(const std::string& path, TLeftReason reason) override {
    TFileLeft left{path, reason};
    SendMessage(FWindow, WM_SGFILELEFT, 0, reinterpret_cast<intptr_t>(&left));
  }

private:
  const TWindowHandle& FWindow;
  int32_t FTotal;
};

}  // namespace

THVSaveGameRestoreWorker::~THVSaveGameRestoreWorker() { WaitFor(); }

void THVSaveGameRestoreWorker::Execute() {
  const std::atomic<bool>& stop = TerminatedFlag();
  THVSaveGameRestore& restore = *FRestore;
  // Nothing in the passes throws for a single file; whatever else ends one early, the
  // restore still completes, so the window is never left disabled.
  try {
    restore.Report = TRestoreReport{};
    restore.Report.OriginalSize = MeasureSizeOnDisk(FFolder, restore.Report.TotalFileCount, stop);
    const TRestoreOptions options{FKeepCompression};
    TRestoreNotes planNotes(FNotifyWnd, 0);
    TRestorePlan plan(planNotes);
    PlanRestore(FFolder, options, planNotes, stop, plan);
    if (stop) return;
    const TRestoreSpace space = CheckRestoreSpace(FFolder, plan);
    TRestoreQuestion question{plan.Splits, plan.Uncompress, space.Needed, space.Free, space.Fits()};
    const bool confirmed = SendMessage(FNotifyWnd, WM_SGRESTOREPLANNED, 0, reinterpret_cast<intptr_t>(&question)) != 0;
    if (stop) return;
    restore.NoSpace = !space.Fits();
    if (confirmed && space.Fits()) {
      restore.Applied = true;
      TRestoreNotes notes(FNotifyWnd, static_cast<int32_t>(plan.Steps.size()));
      const TRestoreOutcome outcome = ApplyRestore(plan, options, notes, stop);
      if (stop) return;
      restore.Report.NamesSplit = outcome.NamesSplit;
      restore.Report.Uncompressed = outcome.Uncompressed;
      restore.Report.DriveFull = outcome.DriveFull;
      int32_t count = 0;
      restore.Report.FinalSize = MeasureSizeOnDisk(FFolder, count, stop);
    } else {
      restore.Report.FinalSize = restore.Report.OriginalSize;
    }
  } catch (const std::exception&) {
  }
  if (stop) return;
  SendMessage(FNotifyWnd, WM_SGCOMPLETED, 0, 0);
}

THVSaveGameRestore::THVSaveGameRestore(TComponent* AOwner) : TComponent(AOwner) {
  FWindowHandle = AllocateHWnd([this](TMessage& message) { WndProc(message); });
}

THVSaveGameRestore::~THVSaveGameRestore() {
  // Told to stop before their notifications start answering 0: an answer of 0 to the
  // question applies nothing, and a stopped worker changes nothing after its current file.
  for (auto& worker : FWorkers) worker->Terminate();
  DeallocateHWnd(FWindowHandle);
  FWorkers.clear();
}

void THVSaveGameRestore::Restore(const std::string& Path, bool KeepCompression) {
  RaiseOpenFileLimit();
  Applied = false;
  NoSpace = false;
  // A worker still running is kept, never waited for: it may be blocked in a
  // notification that this thread has to handle.
  std::erase_if(FWorkers, [](const std::unique_ptr<THVSaveGameRestoreWorker>& w) { return w->Finished(); });
  auto worker = std::make_unique<THVSaveGameRestoreWorker>();
  worker->FFolder = OpenChosenFolder(Path);
  worker->FKeepCompression = KeepCompression;
  worker->FNotifyWnd = FWindowHandle;
  worker->FRestore = this;
  THVSaveGameRestoreWorker& started = *worker;
  FWorkers.push_back(std::move(worker));
  started.Resume();
}

void THVSaveGameRestore::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    // The handlers are called through copies: a handler may destroy this component.
    case WM_SGRESTOREPLANNED:
      if (TRestorePlannedEvent handler = OnPlanned)
        Message.Result = handler(this, *reinterpret_cast<const TRestoreQuestion*>(Message.LParam)) ? 1 : 0;
      break;
    case WM_SGPROGRESS:
      if (TSDProgressEvent handler = OnProgress)
        handler(this, static_cast<int32_t>(Message.WParam), static_cast<int32_t>(Message.LParam));
      break;
    case WM_SGFILELEFT:
      if (TFileLeftEvent handler = OnFileLeft) {
        const auto& left = *reinterpret_cast<const TFileLeft*>(Message.LParam);
        handler(this, left.Path, left.Reason);
      }
      break;
    case WM_SGCOMPLETED:
      if (TNotifyEvent handler = OnCompleted) handler(this);
      break;
    default:
      Message.Result = DefWindowProc(FWindowHandle, Message);
  }
}

}  // namespace hv
