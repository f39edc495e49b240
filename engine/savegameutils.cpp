#include "engine/savegameutils.h"

#include <exception>

#include "engine/measurepass.h"
#include "engine/replacepass.h"
#include "platform/fileio.h"
#include "platform/handles.h"
#include "platform/volumeinfo.h"

namespace hv {

namespace {

// Tells the optimizer what the plan and its application do, from the worker thread.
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
    // A send for each copy is a hand-off to the window thread each: only for a receiver.
    if (!FWorker.FTellWouldLink) return;
    TWouldLink link{copy, first};
    SendMessage(FWorker.FNotifyWnd, WM_SGWOULDLINK, 0, reinterpret_cast<intptr_t>(&link));
  }

private:
  THVSaveGameBase& FWorker;
  int64_t FLastStep = -1;
};

TPlanSummary SummaryOf(const TReplacePlan& plan) {
  TPlanSummary summary;
  summary.Files = plan.MeasuredFiles;
  summary.Copies = plan.Copies;
  summary.AlreadyShared = plan.AlreadyShared;
  summary.BytesFreed = plan.Freed.SizeFreed();
  return summary;
}

}  // namespace

THVSaveGameBase::~THVSaveGameBase() { WaitFor(); }

// Stages 1-5: measure, walk, compare, plan. The results are what a dry run reports.
TReplacePlan THVSaveGameBase::MakePlan(const std::atomic<bool>& stop) {
  THVSaveGameOpt& optimizer = *FOptimizer;
  TMeasured measured = MeasureTree(FFolder, stop);
  optimizer.OriginalSize = measured.Size;
  optimizer.TotalFileCount = measured.Files;
  if (stop) return TReplacePlan();
  FProcessed = 0;
  TWorkerObserver observer(*this);
  TReplaceOptions options;
  options.Compress = FCompress;
  options.Stop = &stop;
  TReplacePlan plan = PlanReplacements(FFolder, std::move(measured), options, observer);
  optimizer.DuplicatesReplaced = static_cast<int32_t>(plan.AlreadyShared + plan.Copies);
  // Nothing changed: measuring again would measure the tree as it was.
  optimizer.FinalSize = optimizer.OriginalSize - plan.Freed.SizeFreed();
  return plan;
}

// The replacements (stage 6, or 5 and 6 at once when no plan is given) and the last
// measurement.
void THVSaveGameBase::Apply(std::optional<TReplacePlan> plan, const std::atomic<bool>& stop) {
  THVSaveGameOpt& optimizer = *FOptimizer;
  TMeasured measured;
  if (plan) {
    optimizer.OriginalSize = plan->MeasuredSize;
    optimizer.TotalFileCount = plan->MeasuredFiles;
  } else {
    measured = MeasureTree(FFolder, stop);
    optimizer.OriginalSize = measured.Size;
    optimizer.TotalFileCount = measured.Files;
    if (stop) return;
  }
  int64_t freeBefore = 0;
  const bool haveFreeBefore = FreeSpaceOf(FFolder.Handle->Get(), freeBefore);
  FProcessed = 0;
  TWorkerObserver observer(*this);
  TReplaceOptions options;
  options.Compress = FCompress;
  options.Stop = &stop;
  const TReplaceOutcome outcome = plan ? OptimizeFolder(std::move(*plan), options, observer)
                                       : PlanAndApply(FFolder, std::move(measured), options, observer);
  optimizer.DuplicatesReplaced = static_cast<int32_t>(outcome.AlreadyShared + outcome.Linked);
  optimizer.DriveFull = outcome.DriveFull;
  if (stop) return;
  optimizer.FinalSize = MeasureSizeOnDisk(FFolder, optimizer.TotalFileCount, stop);
  int64_t freeAfter = 0;
  if (haveFreeBefore && !stop && FreeSpaceOf(FFolder.Handle->Get(), freeAfter))
    optimizer.DriveFreed = freeAfter - freeBefore;
}

void THVSaveGameBase::SendPlanned(TReplacePlan plan) {
  TPlanned planned{SummaryOf(plan), std::make_unique<TReplacePlan>(std::move(plan))};
  SendMessage(FNotifyWnd, WM_SGPLANNED, 0, reinterpret_cast<intptr_t>(&planned));
}

void THVSaveGameBase::Execute() {
  const std::atomic<bool>& stop = TerminatedFlag();
  // Nothing in the stages throws for a single file; whatever else ends one early (memory
  // running out), the run still completes, so the window is never left disabled.
  try {
    if (FPlan) {
      std::unique_ptr<TReplacePlan> plan = std::move(FPlan);
      Apply(std::move(*plan), stop);
    } else if (FPlanOnly || FDryRun) {
      TReplacePlan plan = MakePlan(stop);
      if (stop) return;
      if (FPlanOnly) {
        SendPlanned(std::move(plan));
        return;
      }
      // A dry run is a plan never applied.
    } else {
      Apply(std::nullopt, stop);
    }
  } catch (const std::exception&) {
    if (FPlanOnly) {
      if (!stop) SendPlanned(TReplacePlan());
      return;
    }
  }
  if (stop) return;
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
  std::unique_ptr<TReplacePlan> plan;
  // A dry run is a plan never applied: it plans afresh.
  // A plan of more copies than it could hold is made again as it is applied.
  if (FHasPlan && FPlan && FPlan->Complete() && !DryRun && Path == FPlanPath && Compress == FPlanCompress)
    plan = std::move(FPlan);
  DiscardPlan();
  Start(Path, Compress, false, std::move(plan));
}

void THVSaveGameOpt::Plan(const std::string& Path, bool Compress) {
  DiscardPlan();
  FPlanPath = Path;
  FPlanCompress = Compress;
  Start(Path, Compress, true, nullptr);
}

void THVSaveGameOpt::DiscardPlan() {
  FHasPlan = false;
  FPlanSummary = TPlanSummary{};
  FPlan.reset();
}

void THVSaveGameOpt::Start(const std::string& Path, bool Compress, bool planOnly, std::unique_ptr<TReplacePlan> plan) {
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
  // folder, whatever the path names later. A plan applied keeps the folder it was made of.
  worker->FFolder = plan ? plan->Folder : OpenChosenFolder(Path);
  worker->FPlan = std::move(plan);
  worker->FTellWouldLink = (DryRun || planOnly) && OnWouldLink;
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
    case WM_SGPLANNED: {
      auto& planned = *reinterpret_cast<TPlanned*>(Message.LParam);
      FPlanSummary = planned.Summary;
      FPlan = std::move(planned.Plan);
      FHasPlan = true;
      if (TNotifyEvent handler = OnPlanned) handler(this);
      break;
    }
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
