#pragma once
#include <cstdint>

#include "engine/contentindex.h"
#include "engine/passcopy.h"
#include "engine/passfolders.h"
#include "engine/replacepass.h"
#include "engine/replaceplan.h"

namespace hv {

// The last stage of the replacement: a copy found equal to a recorded content becomes a
// further name of that content's file, and a content met first is compressed on request.
// While a plan is made (plan given) nothing changes: a copy that passes every check that
// needs no change is added to the plan as a link to make. Used by one thread.
class TCopyReplacer {
public:
  TCopyReplacer(TContentIndex& index, TPassFolders& folders, TReplaceObserver& observer, TReplacePlan* plan,
                bool compress)
      : FIndex(index), FFolders(folders), FObserver(observer), FPlan(plan), FCompress(compress) {}

  // The copy's bytes equal record r's, found so as how tells. The first equal content in
  // order of discovery with the copy's owner, group, permission bits, extended attributes
  // and flags (SameSecurity) takes the copy; TTake::Next when the search should go on to
  // the next equal content (when every equal one lies across a mount boundary or has
  // other owners or permissions, the file is the first of its content for those;
  // copy.OwnerDiffers tells the latter). A copy compared before (TCompared::Before or
  // Planned) that is no longer as it was read, or whose first file is not, keeps its name
  // and the answer is TTake::ReadAgain. ordinal: the copy's number in the walk, for the plan.
  TTake Take(uint32_t r, TCopy& copy, TCompared how, uint32_t ordinal = 0);
  // The file of record r, a content met first, is compressed when asked, while its folder
  // is in the tree and the file is as recorded; the record takes the stamp that moved.
  void CompressRecord(uint32_t r);
  // True once the last kFullAfter replacements tried all failed for want of space: the
  // pass has nothing to gain from trying the rest.
  bool DriveFull() const { return FNoSpaceInARow >= kFullAfter; }

private:
  TTake Replace(uint32_t r, TCopy& copy, TCompared how, uint32_t ordinal);
  TTake WouldReplace(uint32_t r, TDir firstDir, TCopy& copy, TCompared how, uint32_t ordinal);
  TTake Changed(TCopy& copy, TCompared how);
  void TakeOver(uint32_t r, const TCopy& copy);

  TContentIndex& FIndex;
  TPassFolders& FFolders;
  TReplaceObserver& FObserver;
  TReplacePlan* FPlan;  // set while a plan is made
  bool FCompress;
  // A link takes a little room for the name (and, on btrfs, for metadata); a drive that
  // refused it this many times in a row with no success between is taken for full.
  static constexpr int kFullAfter = 3;
  int FNoSpaceInARow = 0;
};

// The reason a name keeps its file when the system refused its replacement.
TLeftReason ReasonOfRefusal(TReplaceResult result);

// The record of the copy as a content met first: where it is and whose it is.
TFileCRCUnit FirstOfContent(const TCopy& copy);

}  // namespace hv
