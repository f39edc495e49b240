#include "engine/restorepass.h"

#include <memory>

#include "engine/splitname.h"
#include "platform/fileio.h"
#include "platform/filecopy.h"

namespace hv {

namespace {

// Switches the file at the name back to uncompressed, in place: every name of it, in the
// tree and outside, keeps the file.
std::optional<TLeftReason> Uncompress(TDir dir, const TRestoreStep& step) {
  TSearchRec entry;
  entry.Name = step.Name;
  if (!StatEntry(dir, step.Name, entry) || (entry.Attr & (faDirectory | faSymLink | faSpecial)) != 0 ||
      entry.Dev != step.Id.Volume || entry.Ino != step.Id.Index)
    return TLeftReason::Changed;
  // Uncompressed meanwhile, by another program: nothing is left to do.
  if (!IsStoredCompressed(dir, entry)) return std::nullopt;
  if (!UncompressFileAt(dir, step.Name)) {
    switch (LastFailureKind()) {
      case TFailureKind::NoSpace: return TLeftReason::NoSpace;
      case TFailureKind::IoError: return TLeftReason::IoError;
      case TFailureKind::ReadOnlyDrive: return TLeftReason::ReadOnlyDrive;
      case TFailureKind::InUse: return TLeftReason::InUse;
      case TFailureKind::AccessDenied: return TLeftReason::AccessDenied;
      default: return TLeftReason::NotUncompressed;
    }
  }
  return std::nullopt;
}

}  // namespace

TRestoreSpace CheckRestoreSpace(const TChosenFolder& dir, const TRestorePlan& plan) {
  TRestoreSpace space;
  space.Needed = plan.BytesNeeded + RestoreMargin(plan);
  int64_t free = 0;
  if (dir.Handle->Valid() && DriveFreeSpace(dir.Handle->Get(), free)) space.Free = free;
  return space;
}

TRestoreOutcome ApplyRestore(TRestorePlan& plan, const TRestoreOptions& options, TReplaceObserver& observer,
                             const std::atomic<bool>& stop) {
  TRestoreOutcome outcome;
  // A folder of the tree, for writing out what the steps left unwritten at the end.
  std::shared_ptr<const TDirHandle> written;
  for (const TRestoreStep& step : plan.Steps) {
    if (stop.load(std::memory_order_relaxed)) {
      outcome.Stopped = true;
      break;
    }
    std::optional<TLeftReason> left;
    // The folder is opened again from the chosen folder, and must still lie in the tree:
    // a change through the handle of a folder moved away would change files outside it.
    const auto dir = plan.Folders.Open(step.Folder);
    if (dir) written = dir;
    if (!dir || !plan.Folders.StillInTree(step.Folder)) {
      if (dir) left = TLeftReason::MovedOut;
      else if (!plan.Folders.MovedOut(step.Folder)) left = TLeftReason::Unreadable;
    } else if (step.Kind == TRestoreStep::TKind::Uncompress) {
      left = Uncompress(dir->Get(), step);
      if (!left) ++outcome.Uncompressed;
    } else {
      const TSplitOutcome split =
          SplitName(dir->Get(), step.Name, step.Id, TSplitOptions{step.Clone, options.KeepCompression});
      if (split.Result == TSplitResult::Split) ++outcome.NamesSplit;
      if (split.Result == TSplitResult::Left) left = split.Reason;
    }
    // A folder moved out was told once, by the folders' check.
    if (left && *left != TLeftReason::MovedOut) observer.FileLeft(plan.Folders.PathOf(step.Folder) + step.Name, *left);
    observer.FileProcessed(++outcome.Processed);
    // Whatever a full drive refused stays as it was; the steps after it would only meet
    // the same refusal.
    if (left == TLeftReason::NoSpace) {
      outcome.DriveFull = true;
      break;
    }
  }
  // Files are uncompressed without waiting for each (a wait per file costs more than the
  // rewrite): the size measured after the restore must be the one on the disk.
  if (written) WriteOutVolume(written->Get());
  return outcome;
}

}  // namespace hv
