#pragma once
// Restore: gives every name in a folder tree a file of its own again, as a plain copy of
// the tree would have it, and switches compressed files back to uncompressed.
//
//  1. Plan (restoreplan.h): the tree is walked as a run walks it; of each file with more
//     names in the tree the first name met keeps it and every further name is to get a
//     file of its own; each compressed file is to be uncompressed (unless compression is
//     kept), at its first name. The plan counts the room this takes.
//  2. Space: the drive's free space must hold the room counted and a margin
//     (CheckRestoreSpace); otherwise nothing changes.
//  3. Apply (ApplyRestore): the steps in the order of the walk. A file is uncompressed in
//     place, so that its names outside the tree keep it; each further name gets its new
//     file by SplitName, under a temporary name, which then takes the name as a run's
//     replacement does. Once the drive has no room for a step, the restore stops there,
//     between two files: what is done stays done and the rest is untouched.
//
// Each name left alone for a reason is told to the observer once.
#include <atomic>
#include <cstdint>
#include <optional>

#include "engine/replacepass.h"
#include "engine/restoreplan.h"

namespace hv {

// What the space check found.
struct TRestoreSpace {
  int64_t Needed = 0;             // the plan's room and its margin
  std::optional<int64_t> Free;    // the drive's free bytes, where the system tells
  bool Fits() const { return !Free || Needed <= *Free; }
};

// Reads the free space of the drive below the chosen folder for plan. A drive whose free
// space cannot be told is taken to fit: the restore then stops where it fills up.
TRestoreSpace CheckRestoreSpace(const TChosenFolder& dir, const TRestorePlan& plan);

struct TRestoreOutcome {
  int32_t Processed = 0;       // steps handled
  int32_t NamesSplit = 0;      // names given a file of their own
  int32_t Uncompressed = 0;    // files switched back to uncompressed
  bool DriveFull = false;      // stopped early: the drive had no room for a step
  bool Stopped = false;        // stopped early on request
};

// Applies plan, step by step, telling observer of each step handled (FileProcessed) and
// each name left alone (FileLeft); stops between two steps once stop is set.
TRestoreOutcome ApplyRestore(TRestorePlan& plan, const TRestoreOptions& options, TReplaceObserver& observer,
                             const std::atomic<bool>& stop);

}  // namespace hv
