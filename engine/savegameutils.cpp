#include "engine/savegameutils.h"

#include <exception>

#include "engine/listedfiles.h"
#include "engine/measurepass.h"
#include "engine/replacepass.h"
#include "engine/treelisting.h"
#include "platform/fileio.h"
#include "platform/handles.h"
#include "platform/volumeinfo.h"

namespace hv {

namespace {

// Reports the replacement pass's progress to the optimizer, from the worker thread.
class TWorkerObserver : public TReplaceObserver {
public:
  explicit TWorkerObserver(THVSaveGameBase& worker) : FWorker(worker) {}
  void DuplicateReplaced() override { ++FWorker.FOptimizer->DuplicatesReplaced; }
  void FileProcessed(int32_t processed) override {
    FWorker.FProcessed = processed;
    const int32_t total = FWorker.FOptimizer->TotalFileCount;
    if (FWorker.FProgressSteps > 0 && total > 0 && processed < total) {
      const int64_t step = static_cast<int64_t>(processed) * FWorker.FProgressSteps / total;
      if (step == FLastStep) return;
      FLastStep = step;
    }
    SendMessage(FWorker.FNotifyWnd, WM_SGPROGRESS, static_cast<uintptr_t>(processed),
                FWorker.FOptimizer->TotalFileCount);
  }
  void FileLeft(const std::string& path, TLeftReason reason) override {
    TFileLeft left{path, reason};
    SendMessage(FWorker.FNotifyWnd, WM_SGFILELEFT, 0, reinterpret_cast<intptr_t>(&left));
  }
  void WouldLink(const std::string& copy, const std::string& first) override {
    ++FWorker.FWouldLink;
    TWouldLink link{copy, first};
    SendMessage(FWorker.FNotifyWnd, WM_SGWOULDLINK, 0, reinterpret_cast<intptr_t>(&link));
  }

private:
  THVSaveGameBase& FWorker;
  int64_t FLastStep = -1;
};

}  // namespace

THVSaveGameBase::~THVSaveGameBase() { WaitFor(); }

void THVSaveGameBase::Execute() {
  const std::atomic<bool>& stop = TerminatedFlag();
  THVSaveGameOpt& optimizer = *FOptimizer;
  // Nothing in the passes throws for a single file; whatever else ends one early (memory
  // running out), the run still completes, so the window is never left disabled.
  try {
    TLinkPlan plan;
    int64_t freeBefore = 0;
    bool haveFreeBefore = false;
    {
      // The replacement pass lists again only the folders changed since the first pass,
      // and reads the files of one size together, from where that pass found them.
      TTreeListing listing;
      TListedFiles listed;
      optimizer.OriginalSize = MeasureSizeOnDisk(FFolder, optimizer.TotalFileCount, stop, &listing, &listed);
      if (stop) return;
      haveFreeBefore = !FDryRun && FreeSpaceOf(FFolder.Handle->Get(), freeBefore);
      FProcessed = 0;
      TWorkerObserver observer(*this);
      const TReplaceOutcome outcome = OptimizeFolder(FFolder, FCompress, observer, stop, FDryRun ? &plan : nullptr,
                                                     &listing, optimizer.TotalFileCount, &listed);
      optimizer.DriveFull = outcome.DriveFull;
      if (stop) return;
    }
    // Nothing changed in a dry run: measuring again would measure the tree as it was.
    if (FDryRun)
      optimizer.FinalSize = optimizer.OriginalSize - plan.SizeFreed();
    else
      optimizer.FinalSize = MeasureSizeOnDisk(FFolder, optimizer.TotalFileCount, stop);
    int64_t freeAfter = 0;
    if (haveFreeBefore && !stop && FreeSpaceOf(FFolder.Handle->Get(), freeAfter))
      optimizer.DriveFreed = freeAfter - freeBefore;
  } catch (const std::exception&) {
  }
  if (stop) return;
  if (FPlanOnly) {
    FSummary.Files = optimizer.TotalFileCount;
    FSummary.Copies = FWouldLink;
    FSummary.AlreadyShared = optimizer.DuplicatesReplaced - FWouldLink;
    FSummary.BytesFreed = optimizer.OriginalSize - optimizer.FinalSize;
    SendMessage(FNotifyWnd, WM_SGPLANNED, 0, reinterpret_cast<intptr_t>(&FSummary));
    return;
  }
  SendMessage(FNotifyWnd, WM_SGCOMPLETED, 0, 0);
}

THVSaveGameOpt::THVSaveGameOpt(TComponent* AOwner) : TComponent(AOwner) {
  FWindowHandle = AllocateHWnd([this](TMessage& message) { WndProc(message); });
}

THVSaveGameOpt::~THVSaveGameOpt() {
  // The workers are told to stop before their notifications start answering 0, so none
  // takes an answer of 0 as leave to go on.
  for (auto& worker : FWorkers) worker->Terminate();
  DeallocateHWnd(FWindowHandle);
  FWorkers.clear();
}

bool THVSaveGameOpt::CheckDrive(const std::string& Path) { return VolumeSuitable(Path); }

void THVSaveGameOpt::Optimize(const std::string& Path, bool Compress) {
  DiscardPlan();
  Start(Path, Compress, false);
}

void THVSaveGameOpt::Plan(const std::string& Path, bool Compress) {
  DiscardPlan();
  FPlanPath = Path;
  FPlanCompress = Compress;
  Start(Path, Compress, true);
}

void THVSaveGameOpt::DiscardPlan() {
  FHasPlan = false;
  FPlanSummary = TPlanSummary{};
}

void THVSaveGameOpt::Start(const std::string& Path, bool Compress, bool planOnly) {
  // The walk keeps one folder open per folder level.
  RaiseOpenFileLimit();
  TotalFileCount = 0;
  DuplicatesReplaced = 0;
  DriveFull = false;
  DriveFreed.reset();
  // Finished workers are released here. One still running is kept, never waited for: it
  // may be blocked in a notification that this (the window) thread has to handle.
  std::erase_if(FWorkers, [](const std::unique_ptr<THVSaveGameBase>& w) { return w->Finished(); });
  auto worker = std::make_unique<THVSaveGameBase>();
  worker->FPath = Path;
  // Opened here, once, right after the caller's checks of the path: every pass walks this
  // folder, whatever the path names later.
  worker->FFolder = OpenChosenFolder(Path);
  worker->FCompress = Compress;
  worker->FDryRun = DryRun || planOnly;
  worker->FPlanOnly = planOnly;
  worker->FProgressSteps = ProgressSteps;
  worker->FNotifyWnd = FWindowHandle;
  worker->FOptimizer = this;
  FWorker = worker.get();
  FWorkers.push_back(std::move(worker));
  FWorker->Resume();
}

void THVSaveGameOpt::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    // The handlers are called through copies: a handler may destroy this component.
    case WM_SGPROGRESS:
      if (TSDProgressEvent handler = OnProgress)
        handler(this, static_cast<int32_t>(Message.WParam), static_cast<int32_t>(Message.LParam));
      break;
    case WM_SGCOMPLETED:
      if (TNotifyEvent handler = OnCompleted) handler(this);
      break;
    case WM_SGPLANNED:
      FPlanSummary = *reinterpret_cast<const TPlanSummary*>(Message.LParam);
      FHasPlan = true;
      if (TNotifyEvent handler = OnPlanned) handler(this);
      break;
    case WM_SGFILELEFT:
      if (TFileLeftEvent handler = OnFileLeft) {
        const auto& left = *reinterpret_cast<const TFileLeft*>(Message.LParam);
        handler(this, left.Path, left.Reason);
      }
      break;
    case WM_SGWOULDLINK:
      if (TWouldLinkEvent handler = OnWouldLink) {
        const auto& link = *reinterpret_cast<const TWouldLink*>(Message.LParam);
        handler(this, link.Copy, link.First);
      }
      break;
    default:
      Message.Result = DefWindowProc(FWindowHandle, Message);
  }
}

}  // namespace hv
