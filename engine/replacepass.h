#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/leftreason.h"
#include "engine/linkplan.h"
#include "engine/treewalk.h"

namespace hv {

class TListedFiles;
class TTreeListing;

// What the replacement pass tells its caller as it goes. Called in the pass's thread.
class TReplaceObserver {
public:
  virtual ~TReplaceObserver() = default;
  virtual void DuplicateReplaced() = 0;
  // After each file, counting from 1.
  virtual void FileProcessed(int32_t processed) = 0;
  // A file or folder (full path; a folder's ends in "/") that the pass leaves as it is,
  // once per name.
  virtual void FileLeft(const std::string& path, TLeftReason reason) { (void)path, (void)reason; }
  // In a dry run, after DuplicateReplaced: the copy (full path) would become a further
  // name of the file first.
  virtual void WouldLink(const std::string& copy, const std::string& first) { (void)copy, (void)first; }
};

// How the replacement pass ended.
struct TReplaceOutcome {
  int32_t Processed = 0;   // files handled
  // The drive took no more names (TCopyReplacer::DriveFull): the pass stopped there,
  // between two files, and the files after them were not handled.
  bool DriveFull = false;
};

// The replacement pass over the tree below the chosen folder dir; see savegameutils.h for
// the rules. Runs in the calling thread and stops
// between files once stop is set.
// With plan given, the pass is a dry run: it walks, reads and compares as a run does and
// tells the same, but changes nothing (no link, rename, removal or compression). Each
// copy it would link is told as replaced and recorded in plan.
// listing, when given, holds the folders' listings of the measuring pass just before:
// a folder unchanged since is not listed again. fileCount, the files that pass met,
// sizes the memory the pass may use to spare reads. listed, when given, holds the files
// that pass met by key: the files of a key are then read together once, when the first
// copy of that key is compared (contentclasses.h).
TReplaceOutcome OptimizeFolder(const TChosenFolder& dir, bool compress, TReplaceObserver& observer,
                               const std::atomic<bool>& stop, TLinkPlan* plan = nullptr,
                               TTreeListing* listing = nullptr, int32_t fileCount = 0, TListedFiles* listed = nullptr);
// The same for the folder at dir, opened for this pass alone.
TReplaceOutcome OptimizeFolder(const std::string& dir, bool compress, TReplaceObserver& observer,
                               const std::atomic<bool>& stop, TLinkPlan* plan = nullptr,
                               TTreeListing* listing = nullptr, int32_t fileCount = 0, TListedFiles* listed = nullptr);

}  // namespace hv
