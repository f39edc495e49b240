#pragma once
// The optimizer of a save-game folder. The chosen folder is opened once, as the run
// starts; every walk of the run starts from that handle (never again from its path, which
// may name another folder by then) and meets the tree in the same order (a folder's
// entries in the file system's order, each subfolder at once; folders named "Current",
// folders on another mount and temporary names never visited as files). A run's stages,
// each handing the next a named value:
//
//  1. Measure (measurepass.cpp): the size on disk, each physical file counted once, and
//     the file count; keeps the listings and the files by size (TMeasured).
//  2. Walk (treewalk.cpp): each file with its folder; a folder unchanged since 1 is not
//     listed again (treelisting.cpp).
//  3. Candidates by size (sizecandidates.cpp): the contents met before that it may copy.
//  4. Compare (contentmatch.cpp; contentclasses.cpp reads a size's files side by side):
//     always byte for byte; a hash only narrows the candidates.
//  5. Plan (replacepass.cpp, replaceplan.h): a copy of a content met earlier with the same
//     owner (TOwner) and security (copyreplace.cpp) is planned as a further name of that
//     first file, both as compared; a content met first is recorded (and to be compressed
//     on request). Names left alone for a reason are told once (WM_SGFILELEFT).
//  6. Apply (replacepass.cpp's OptimizeFolder, copyreplace.cpp, replacebylink.cpp): each
//     planned link is made only while copy and first are as compared (stamps: identity,
//     size, write and change times) and both folders still lie in the tree; a changed
//     one is compared again as it is now, a folder moved out is left alone, a file new
//     since the plan is left for the next run; first files are compressed; spare
//     temporary names of a killed run go; a full drive stops it (DriveFull).
//  7. Measure again (measurepass.cpp).
//
// Optimize runs them all, each link applied as soon as it is planned; Plan stops after 5
// and holds the plan for an Optimize of the same folder, which then runs 6 and 7 without
// reading the tree again; a dry run (DryRun) is a plan never applied, its FinalSize the
// first measurement less what the planned links free. WM_SGPROGRESS follows 5 (6 when a
// held plan is applied); WM_SGCOMPLETED (WM_SGPLANNED after a plan) ends the run. All are
// sent synchronously to the component's notification window, which turns them into its
// events in the window thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/leftreason.h"
#include "engine/plansummary.h"
#include "engine/replaceplan.h"
#include "base/component.h"
#include "engine/treewalk.h"
#include "platform/notifywindow.h"
#include "base/thread.h"

namespace hv {

constexpr uint32_t WM_APP = 0x8000;
constexpr uint32_t WM_SGPROGRESS = WM_APP + 0x20;
constexpr uint32_t WM_SGCOMPLETED = WM_APP + 0x21;
// A file or folder the run leaves as it is: lParam points to a TFileLeft that stays valid
// while the send is handled.
constexpr uint32_t WM_SGFILELEFT = WM_APP + 0x22;
// In a dry run or a plan, a copy that would be linked: lParam points to a TWouldLink that stays
// valid while the send is handled.
constexpr uint32_t WM_SGWOULDLINK = WM_APP + 0x23;
// A plan (THVSaveGameOpt::Plan) is complete: lParam points to a TPlanned whose plan the
// handler takes, valid while the send is handled.
constexpr uint32_t WM_SGPLANNED = WM_APP + 0x24;

struct TFileLeft {
  std::string Path;  // full path of the name left alone
  TLeftReason Reason;
};

struct TWouldLink {
  std::string Copy;   // full path of the copy's name
  std::string First;  // full path of the file it would become a further name of
};

struct TPlanned {
  TPlanSummary Summary;
  std::unique_ptr<TReplacePlan> Plan;
};

using TSDProgressEvent = std::function<void(TComponent* Sender, int32_t FilesProcessed, int32_t TotalFiles)>;
using TNotifyEvent = std::function<void(TComponent* Sender)>;
using TFileLeftEvent = std::function<void(TComponent* Sender, const std::string& Path, TLeftReason Reason)>;
using TWouldLinkEvent = std::function<void(TComponent* Sender, const std::string& Copy, const std::string& First)>;

class THVSaveGameOpt;

// The worker thread of one run. Created and started only by THVSaveGameOpt::Optimize and
// Plan; Execute() runs the stages in the worker thread.
class THVSaveGameBase : public TThread {
public:
  THVSaveGameBase() = default;
  ~THVSaveGameBase() override;

  TWindowHandle FNotifyWnd;
  THVSaveGameOpt* FOptimizer = nullptr;
  std::string FPath;
  TChosenFolder FFolder;  // FPath as opened when the run started
  bool FCompress = false;
  bool FDryRun = false;
  // The run only plans: it ends with WM_SGPLANNED, which hands the plan on.
  bool FPlanOnly = false;
  // A plan made before, to apply: the run neither walks nor reads the tree for it.
  std::unique_ptr<TReplacePlan> FPlan;
  bool FTellWouldLink = false;  // OnWouldLink was assigned as the run started
  int32_t FProgressSteps = 0;
  int32_t FProcessed = 0;

private:
  TReplacePlan MakePlan(const std::atomic<bool>& stop);
  void Apply(std::optional<TReplacePlan> plan, const std::atomic<bool>& stop);
  void SendPlanned(TReplacePlan plan);

protected:
  void Execute() override;
};

// The optimizer component. Created, used and destroyed in the window thread; its events
// run there, while the worker waits for them. The result fields are written by the worker
// and may be read by the window thread only inside OnProgress and OnCompleted (or after
// OnCompleted).
class THVSaveGameOpt : public TComponent {
public:
  explicit THVSaveGameOpt(TComponent* AOwner);
  // Destroying the component during a run releases the notification window (the
  // worker's pending and later notifications answer 0), asks the worker to stop at its
  // next safe point (between two files) and waits for it, so no replacement is left
  // half done.
  ~THVSaveGameOpt() override;

  // True when the volume holding Path can take hard links and per-file compression.
  bool CheckDrive(const std::string& Path);
  // Starts a run on the folder Path (ending in "/") and returns at once. When a plan for
  // the same Path and Compress is held (Plan), the run applies it; otherwise (or when the
  // plan had more copies than it holds, TReplacePlan::HeldLinkBudget) it plans and
  // applies straight away.
  void Optimize(const std::string& Path, bool Compress);
  // Starts reading the tree at Path (walk, measure, compare) for a plan and returns at
  // once; changes nothing. OnProgress, OnFileLeft and OnWouldLink run during it as in a
  // dry run, which also sets the results; then the plan is held and OnPlanned runs.
  // Destroying the component stops it between two files, as it stops a run.
  void Plan(const std::string& Path, bool Compress);
  bool HasPlan() const { return FHasPlan; }
  // The held plan's summary (valid inside OnPlanned and while HasPlan()).
  const TPlanSummary& PlanSummary() const { return FPlanSummary; }
  void DiscardPlan();
  virtual void WndProc(TMessage& Message);

  TSDProgressEvent OnProgress;
  TNotifyEvent OnCompleted;
  // A plan started by Plan is complete and held.
  TNotifyEvent OnPlanned;
  // Each name the run leaves alone for a reason, as the run meets it.
  TFileLeftEvent OnFileLeft;
  // In a dry run or a plan, each copy that would be linked, as the run meets it.
  TWouldLinkEvent OnWouldLink;

  // Read at the start of each run: the run is a plan never applied (it changes nothing)
  // and reports what it would do.
  bool DryRun = false;
  // Read at the start of each run: 0 tells OnProgress of every file; N > 0 only of the
  // first file, of each file that takes the share done to the next of N steps, and of the
  // last, for a receiver that shows no more than that (a per-file synchronous notification
  // costs the worker a hand-off to this thread for every file).
  int32_t ProgressSteps = 0;

  int64_t OriginalSize = 0;
  int64_t FinalSize = 0;
  int32_t TotalFileCount = 0;
  int32_t DuplicatesReplaced = 0;
  // The drive took no more names: the replacement pass stopped early, and the files
  // after that point were not handled (the sizes are measured all the same).
  bool DriveFull = false;
  // What the drive's free space grew by from before the replacement pass to after the
  // last measurement, where the system tells it (not in a dry run).
  std::optional<int64_t> DriveFreed;

  const TWindowHandle& WindowHandle() const { return FWindowHandle; }

private:
  void Start(const std::string& Path, bool Compress, bool planOnly, std::unique_ptr<TReplacePlan> plan);

  THVSaveGameBase* FWorker = nullptr;  // the most recent run's
  std::vector<std::unique_ptr<THVSaveGameBase>> FWorkers;
  TWindowHandle FWindowHandle;
  bool FHasPlan = false;
  TPlanSummary FPlanSummary;
  std::unique_ptr<TReplacePlan> FPlan;  // the plan held, made by the last Plan
  std::string FPlanPath;
  bool FPlanCompress = false;
};

}  // namespace hv
