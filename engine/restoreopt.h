#pragma once
// The restore as a non-visual component for the windows, as THVSaveGameOpt is the run's:
// a worker thread measures the tree, plans the restore (restorepass.h) and asks the
// window, by a synchronous notification, whether to apply the plan, telling what it will
// do and the space it needs against the space free; then it applies the plan, with the
// run's progress and left-alone notifications, measures again and completes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/component.h"
#include "base/thread.h"
#include "engine/restorereport.h"
#include "engine/savegameutils.h"
#include "engine/treewalk.h"
#include "platform/notifywindow.h"

namespace hv {

// The plan is made: lParam points to a TRestoreQuestion that stays valid while the send
// is handled; an answer other than 0 applies it.
constexpr uint32_t WM_SGRESTOREPLANNED = WM_APP + 0x24;

// What the warning before a restore tells.
struct TRestoreQuestion {
  int32_t Names = 0;       // names to be given a file of their own
  int32_t Uncompress = 0;  // files to be switched back to uncompressed
  int64_t Needed = 0;      // free space it needs, its margin included
  std::optional<int64_t> Free;  // the drive's free space, where the system tells
  bool Fits = true;        // false: the restore is not applied whatever the answer
};

using TRestorePlannedEvent = std::function<bool(TComponent* Sender, const TRestoreQuestion& Question)>;

class THVSaveGameRestore;

// The worker thread of one restore. Created and started only by
// THVSaveGameRestore::Restore.
class THVSaveGameRestoreWorker : public TThread {
public:
  ~THVSaveGameRestoreWorker() override;

  TWindowHandle FNotifyWnd;
  THVSaveGameRestore* FRestore = nullptr;
  TChosenFolder FFolder;
  bool FKeepCompression = false;

protected:
  void Execute() override;
};

// The restore component. Created, used and destroyed in the window thread; its events
// run there while the worker waits for them. Report, Applied and NoSpace are written by
// the worker and read by the window thread only inside the events (or after
// OnCompleted).
class THVSaveGameRestore : public TComponent {
public:
  explicit THVSaveGameRestore(TComponent* AOwner);
  // During a restore: stops the worker between two files and waits for it.
  ~THVSaveGameRestore() override;

  // Starts a restore of the folder Path (ending in the separator) and returns at once.
  void Restore(const std::string& Path, bool KeepCompression);
  virtual void WndProc(TMessage& Message);

  // The plan and the question; its answer true applies the plan (when it fits). Without
  // a handler nothing is applied.
  TRestorePlannedEvent OnPlanned;
  // After each step applied, counting from 1, of the plan's steps.
  TSDProgressEvent OnProgress;
  TFileLeftEvent OnFileLeft;
  TNotifyEvent OnCompleted;

  TRestoreReport Report;
  bool Applied = false;  // the plan was confirmed and applied (perhaps stopped by a full drive)
  bool NoSpace = false;  // the plan did not fit in the drive's free space: nothing changed

private:
  std::vector<std::unique_ptr<THVSaveGameRestoreWorker>> FWorkers;
  TWindowHandle FWindowHandle;
};

}  // namespace hv
