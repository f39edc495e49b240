#include "engine/restoreplan.h"

#include <algorithm>
#include <unordered_map>

#include "platform/fileio.h"
#include "platform/filecopy.h"

namespace hv {

namespace {

// What the plan knows of a file with more names, from its first name on.
struct TKnownFile {
  bool Clones = false;  // its folder's volume makes clones
};

}  // namespace

void PlanRestore(const TChosenFolder& dir, const TRestoreOptions& options, TReplaceObserver& observer,
                 const std::atomic<bool>& stop, TRestorePlan& plan) {
  std::unordered_map<TFileId, TKnownFile, TFileIdHash> known;
  TWalkEvents events;
  events.Unreadable = [&](const std::string& path) { observer.FileLeft(path, TLeftReason::Unreadable); };
  events.OtherMount = [&](const std::string& path) { observer.FileLeft(path, TLeftReason::OtherMount); };
  events.Listed = [&](const TWalkFolder& folder, const std::vector<TSearchRec>&) { plan.Folders.Entered(folder); };
  // A temporary name of an earlier run or restore: a run removes it where it is provably
  // spare; a restore leaves it.
  events.Leftover = [&](const TWalkFolder& folder, const TSearchRec& leftover, const std::vector<TSearchRec>&) {
    observer.FileLeft(*folder.Path + leftover.Name, TLeftReason::Leftover);
  };
  const auto visit = [&](const TWalkFolder& folder, const TSearchRec& file) {
    ++plan.TotalFileCount;
    if (file.Attr & faOnlineOnly) {
      observer.FileLeft(*folder.Path + file.Name, TLeftReason::OnlineOnly);
      return;
    }
    const TFileId id{file.Dev, file.Ino};
    TRestoreStep step;
    step.Folder = folder.Index;
    step.Name = file.Name;
    step.Id = id;
    step.Size = file.Size;
    // A file with one name is met once; only files with more names are remembered.
    const auto found = file.Links == 1 ? known.end() : known.find(id);
    if (found == known.end()) {
      TKnownFile first;
      first.Clones = VolumeMakesClones(folder.Dir);
      if (file.Links != 1) known.emplace(id, first);
      // Kept compressed, its data is cloned as it is stored: no need to know how.
      if (options.KeepCompression || !IsStoredCompressed(folder.Dir, file)) return;
      step.Kind = TRestoreStep::TKind::Uncompress;
      step.OnDisk = SizeOnDiskOf(folder.Dir, file);
      // The data is written anew: it takes its length, less the room it is given back.
      plan.BytesNeeded += std::max<int64_t>(0, step.Size - std::max<int64_t>(0, step.OnDisk));
      ++plan.Uncompress;
      plan.Steps.push_back(std::move(step));
      return;
    }
    step.Kind = TRestoreStep::TKind::Split;
    step.Clone = found->second.Clones;
    if (!step.Clone) plan.BytesNeeded += step.Size;
    ++plan.Splits;
    plan.Steps.push_back(std::move(step));
  };
  WalkTree(dir, stop, visit, &plan.Folders.Table(), &events);
}

int64_t RestoreMargin(const TRestorePlan& plan) {
  // About a block of the file system's records per new file, and a fiftieth of the data.
  constexpr int64_t kFixed = 8 << 20, kPerFile = 16 << 10;
  return kFixed + kPerFile * (plan.Splits + plan.Uncompress) + plan.BytesNeeded / 50;
}

}  // namespace hv
