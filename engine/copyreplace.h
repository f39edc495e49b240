#pragma once
#include <cstdint>

#include "engine/contentindex.h"
#include "engine/linkplan.h"
#include "engine/passcopy.h"
#include "engine/passfolders.h"
#include "engine/replacepass.h"

namespace hv {

// The last stage of the replacement pass: a copy found equal to a recorded content
// becomes a further name of that content's file (or, in a dry run, is told as one that
// would), and a content met first is compressed on request. Used by the pass's thread.
class TCopyReplacer {
public:
  TCopyReplacer(TContentIndex& index, TPassFolders& folders, TReplaceObserver& observer, TLinkPlan* plan,
                bool compress)
      : FIndex(index), FFolders(folders), FObserver(observer), FPlan(plan), FCompress(compress) {}

  // The copy's bytes equal record r's. The first equal content in order of discovery with
  // the copy's owner, group, permission bits, extended attributes and flags (SameSecurity)
  // takes the copy; returns false when the search should go on to the next equal
  // content (when every equal one lies across a
  // mount boundary or has other owners or permissions, the file is the first of its
  // content for those; copy.OwnerDiffers tells the latter). A copy found equal by its
  // class (copy.ByClass) that is no longer as its class was read, or whose first file is
  // not, keeps its name and gets copy.ReadAgain.
  bool Take(uint32_t r, TCopy& copy);
  // The copy, the first of its content as record r, is compressed when asked and not yet
  // compressed; true when that moved the record's stamp.
  bool CompressFirst(uint32_t r, const TCopy& copy);
  // True once the last kFullAfter replacements tried all failed for want of space: the
  // pass has nothing to gain from trying the rest.
  bool DriveFull() const { return FNoSpaceInARow >= kFullAfter; }

private:
  bool Replace(uint32_t r, TCopy& copy);
  bool WouldReplace(uint32_t r, TDir firstDir, TCopy& copy);
  bool Changed(TCopy& copy);
  void TakeOver(uint32_t r, const TCopy& copy);

  TContentIndex& FIndex;
  TPassFolders& FFolders;
  TReplaceObserver& FObserver;
  TLinkPlan* FPlan;  // set in a dry run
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
