#include "engine/savegameutils.h"

#include <exception>

#include "engine/measurepass.h"
#include "engine/replacepass.h"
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
    SendMessage(FWorker.FNotifyWnd, WM_SGPROGRESS, static_cast<uintptr_t>(processed),
                FWorker.FOptimizer->TotalFileCount);
  }

private:
  THVSaveGameBase& FWorker;
};

}  // namespace

THVSaveGameBase::~THVSaveGameBase() { WaitFor(); }

void THVSaveGameBase::Execute() {
  const std::atomic<bool>& stop = TerminatedFlag();
  THVSaveGameOpt& optimizer = *FOptimizer;
  optimizer.OriginalSize = MeasureSizeOnDisk(FPath, optimizer.TotalFileCount, stop);
  if (stop) return;
  FProcessed = 0;
  TWorkerObserver observer(*this);
  try {
    OptimizeFolder(FPath, FCompress, observer, stop);
  } catch (const std::exception&) {
    // Nothing in the pass throws for a single file; whatever else ended it early, the run
    // still measures again and completes, so the window is never left disabled.
  }
  if (stop) return;
  optimizer.FinalSize = MeasureSizeOnDisk(FPath, optimizer.TotalFileCount, stop);
  if (stop) return;
  SendMessage(FNotifyWnd, WM_SGCOMPLETED, 0, 0);
}

THVSaveGameOpt::THVSaveGameOpt(TComponent* AOwner) : TComponent(AOwner) {
  FWindowHandle = AllocateHWnd([this](TMessage& message) { WndProc(message); });
}

THVSaveGameOpt::~THVSaveGameOpt() {
  DeallocateHWnd(FWindowHandle);
  for (auto& worker : FWorkers) worker->Terminate();
  FWorkers.clear();
}

bool THVSaveGameOpt::CheckDrive(const std::string& Path) {
  const TVolumeInfo volume = QueryVolume(Path);
  return volume.Found && volume.Btrfs && !volume.ReadOnly && !volume.NoDataCow;
}

void THVSaveGameOpt::Optimize(const std::string& Path, bool Compress) {
  TotalFileCount = 0;
  DuplicatesReplaced = 0;
  // Finished workers are released here. One still running is kept, never waited for: it
  // may be blocked in a notification that this (the window) thread has to handle.
  std::erase_if(FWorkers, [](const std::unique_ptr<THVSaveGameBase>& w) { return w->Finished(); });
  auto worker = std::make_unique<THVSaveGameBase>();
  worker->FPath = Path;
  worker->FCompress = Compress;
  worker->FNotifyWnd = FWindowHandle;
  worker->FOptimizer = this;
  FWorker = worker.get();
  FWorkers.push_back(std::move(worker));
  FWorker->Resume();
}

void THVSaveGameOpt::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SGPROGRESS:
      if (OnProgress)
        OnProgress(this, static_cast<int32_t>(Message.WParam), static_cast<int32_t>(Message.LParam));
      break;
    case WM_SGCOMPLETED:
      if (OnCompleted) OnCompleted(this);
      break;
    default:
      Message.Result = DefWindowProc(FWindowHandle, Message);
  }
}

}  // namespace hv
