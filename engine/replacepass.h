#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/leftreason.h"
#include "engine/replaceplan.h"
#include "engine/treewalk.h"

namespace hv {

// What the replacement tells its caller as it goes. Called in the calling thread.
class TReplaceObserver {
public:
  virtual ~TReplaceObserver() = default;
  // A copy the application made a further name of its first file.
  virtual void DuplicateReplaced() = 0;
  // While planning, after each file, counting from 1; while applying (when asked), after
  // each planned link, with the walk's number of its copy, and once with the count of
  // files at the end.
  virtual void FileProcessed(int32_t processed) = 0;
  // A file or folder (full path; a folder's ends in "/") that is left as it is, once per
  // name.
  virtual void FileLeft(const std::string& path, TLeftReason reason) { (void)path, (void)reason; }
  // While planning: the copy (full path) is to become a further name of the file first.
  virtual void WouldLink(const std::string& copy, const std::string& first) { (void)copy, (void)first; }
};

// How the application ended.
struct TReplaceOutcome {
  int32_t Linked = 0;          // copies made further names of their first files
  int64_t AlreadyShared = 0;   // names met that already named their first file
  // The drive took no more names (TCopyReplacer::DriveFull): the application stopped
  // there, between two files, and the links after them were not made.
  bool DriveFull = false;
};

// How to plan and apply.
struct TReplaceOptions {
  bool Compress = false;                  // the contents met first are compressed
  const std::atomic<bool>* Stop = nullptr;  // once set, stops between two files
  bool TellProgress = true;               // the application tells FileProcessed
};

struct TMeasured;

// The plan of the replacement over the tree below the chosen folder dir (walk, candidates
// by size, comparison; see savegameutils.h for the rules): reads and compares, changes
// nothing. measured, the measuring pass's just before: a folder unchanged since is not
// listed again, and the files of one key are read together once, when the first copy of
// that key is compared (contentclasses.h); its file count sizes the memory the comparison
// may use to spare reads. Runs in the calling thread.
TReplacePlan PlanReplacements(const TChosenFolder& dir, TMeasured measured, const TReplaceOptions& options,
                              TReplaceObserver& observer);
// The application of plan: each planned link is made through the replacement stage with
// all its checks, each content met first is compressed on request, and each spare
// temporary name of a killed run goes. A copy or first file changed since the plan is
// compared again as it is now; a file new since the plan is left alone. Reads no file
// that did not change. Runs in the calling thread.
TReplaceOutcome OptimizeFolder(TReplacePlan plan, const TReplaceOptions& options, TReplaceObserver& observer);
// Plans and applies at once: each replacement is made as soon as the plan finds it, as
// the copy was just compared; measured as for PlanReplacements.
TReplaceOutcome PlanAndApply(const TChosenFolder& dir, TMeasured measured, const TReplaceOptions& options,
                             TReplaceObserver& observer);
// The same for the folder at dir, measuring it first.
TReplaceOutcome OptimizeFolder(const std::string& dir, const TReplaceOptions& options, TReplaceObserver& observer);

}  // namespace hv
