#include "engine/replacepass.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/contentclasses.h"
#include "engine/contentindex.h"
#include "engine/contentmatch.h"
#include "engine/copyreplace.h"
#include "engine/filecontent.h"
#include "engine/passcopy.h"
#include "engine/passfolders.h"
#include "engine/replacebylink.h"
#include "engine/sizecandidates.h"
#include "engine/treewalk.h"
#include "platform/fileio.h"

namespace hv {

namespace {

// The pass is a pipeline of four stages, each handing the next what it learnt of the
// file being handled (a TCopy):
//  1. walk (WalkTree): each file with its folder, in the program's order;
//  2. candidates by size (CandidatesBySize): the recorded contents it could be a copy of;
//  3. compare (TContentMatcher): the ones among them with equal bytes, in order of
//     discovery;
//  4. replace (TCopyReplacer): the first of those that takes the copy gets its name;
//     a file none takes is recorded as the first of its content.
class TReplacePass {
public:
  TReplacePass(bool compress, TReplaceObserver& observer, TLinkPlan* plan, int32_t fileCount,
               TContentClasses* classes)
      : FObserver(observer),
        FPlan(plan),
        FFolders([&observer](const std::string& path) { observer.FileLeft(path, TLeftReason::MovedOut); }),
        FMatcher(FIndex, FFolders, SmallContentBudget(fileCount), classes),
        FReplacer(FIndex, FFolders, observer, plan, compress) {}

  void File(const TWalkFolder& folder, const TSearchRec& file) {
    if (FPlan) FPlan->NameMet(file);
    TCopy copy(folder, file);
    if (!FFolders.MovedOut(folder.Index)) Handle(copy);
    copy.Handle.Reset();
    FMatcher.Recycle(copy);
    if (copy.Left) FObserver.FileLeft(*folder.Path + file.Name, *copy.Left);
    FObserver.FileProcessed(++FProcessed);
  }

  // A temporary name of a killed run goes when the name it was made for stands beside it
  // and either another name of its folder holds the same file or that name holds equal
  // bytes; else it stays, and is reported.
  // A dry run takes the removal of a spare one as done.
  void Leftover(const TWalkFolder& folder, const TSearchRec& leftover, const std::vector<TSearchRec>& entries) {
    if (leftover.Stated && (leftover.Attr & (faDirectory | faSymLink | faSpecial | faOnlineOnly)) == 0 &&
        LeftoverIsSpare(folder.Dir, leftover, entries) &&
        (FPlan || RemoveFileAt(folder.Dir, leftover.Name, leftover.Ino)))
      return;
    FObserver.FileLeft(*folder.Path + leftover.Name, TLeftReason::Leftover);
  }

  void Unreadable(const std::string& path) { FObserver.FileLeft(path, TLeftReason::Unreadable); }
  void Entered(const TWalkFolder& folder) { FFolders.Entered(folder); }

  int32_t Processed() const { return FProcessed; }
  bool DriveFull() const { return FReplacer.DriveFull(); }
  TFolderTable& Folders() { return FFolders.Table(); }

private:
  void Handle(TCopy& copy) {
    // Its bytes are kept only online: reading it would fetch them, and a cloud file takes
    // no further name. It is neither compared nor a first file.
    if (copy.File.Attr & faOnlineOnly) {
      copy.Leave(TLeftReason::OnlineOnly);
      return;
    }
    const TCandidates candidates = CandidatesBySize(FIndex, copy.File);
    switch (candidates.Kind) {
      case TCandidates::TKind::NoneOfItsSize:
        Record(copy);
        return;
      case TCandidates::TKind::FurtherName:
        if ((copy.File.Attr & faReadOnly) == 0) FObserver.DuplicateReplaced();
        return;
      case TCandidates::TKind::ToCompare:
        break;
    }
    const TMatchOutcome outcome =
        FMatcher.FindEqual(copy, candidates, [&](uint32_t r) { return FReplacer.Take(r, copy); });
    if (outcome == TMatchOutcome::NoneSettled) Record(copy);
  }

  void Record(TCopy& copy) {
    if (copy.OwnerDiffers) copy.Leave(TLeftReason::OwnerDiffers);
    const TFileStamp before = copy.Stamp;
    const uint32_t r = FMatcher.Record(copy, FirstOfContent(copy));
    if (FReplacer.CompressFirst(r, copy)) FMatcher.FirstRestamped(ContentKeyOf(copy.File), r, before);
  }

  bool LeftoverIsSpare(TDir dir, const TSearchRec& leftover, const std::vector<TSearchRec>& entries) {
    auto isFile = [](const TSearchRec& e) {
      return e.Stated && (e.Attr & (faDirectory | faSymLink | faSpecial | faOnlineOnly)) == 0;
    };
    if (std::none_of(entries.begin(), entries.end(), [&](const TSearchRec& e) {
          return isFile(e) && TemporaryNameMadeFor(leftover.Name, e.Name);
        }))
      return false;
    for (const TSearchRec& e : entries)
      if (isFile(e) && !IsTemporaryName(e.Name) && e.Dev == leftover.Dev && e.Ino == leftover.Ino) return true;
    for (const TSearchRec& e : entries) {
      if (!isFile(e) || e.Size != leftover.Size || !TemporaryNameMadeFor(leftover.Name, e.Name)) continue;
      TFileHandle a = OpenFileForRead(dir, leftover.Name, leftover.Ino);
      TFileHandle b = OpenFileForRead(dir, e.Name, e.Ino);
      if (a.Valid() && b.Valid() && CompareFiles(a.Get(), b.Get(), e.Size, FMatcher.Buffers()) == TCompareResult::Equal)
        return true;
    }
    return false;
  }

  TReplaceObserver& FObserver;
  TLinkPlan* FPlan;  // set in a dry run
  TContentIndex FIndex;
  TPassFolders FFolders;
  TContentMatcher FMatcher;
  TCopyReplacer FReplacer;
  int32_t FProcessed = 0;
};

}  // namespace

TReplaceOutcome OptimizeFolder(const TChosenFolder& dir, bool compress, TReplaceObserver& observer,
                               const std::atomic<bool>& stop, TLinkPlan* plan, TTreeListing* listing,
                               int32_t fileCount, TListedFiles* listed) {
  std::optional<TContentClasses> classes;
  if (listed) classes.emplace(*listed, stop);
  TReplacePass pass(compress, observer, plan, fileCount, classes ? &*classes : nullptr);
  TWalkEvents events;
  events.Unreadable = [&](const std::string& path) { pass.Unreadable(path); };
  events.OtherMount = [&](const std::string& path) { observer.FileLeft(path, TLeftReason::OtherMount); };
  events.Listed = [&](const TWalkFolder& folder, const std::vector<TSearchRec>&) { pass.Entered(folder); };
  events.Leftover = [&](const TWalkFolder& folder, const TSearchRec& leftover, const std::vector<TSearchRec>& entries) {
    pass.Leftover(folder, leftover, entries);
  };
  events.Ended = [&] { return pass.DriveFull(); };
  WalkTree(
      dir, stop, [&](const TWalkFolder& folder, const TSearchRec& file) { pass.File(folder, file); },
      &pass.Folders(), &events, TWalkListings{nullptr, listing});
  return TReplaceOutcome{pass.Processed(), pass.DriveFull()};
}

TReplaceOutcome OptimizeFolder(const std::string& dir, bool compress, TReplaceObserver& observer,
                               const std::atomic<bool>& stop, TLinkPlan* plan, TTreeListing* listing,
                               int32_t fileCount, TListedFiles* listed) {
  return OptimizeFolder(OpenChosenFolder(dir), compress, observer, stop, plan, listing, fileCount, listed);
}

}  // namespace hv
