#include "engine/replacepass.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "engine/contentclasses.h"
#include "engine/contentindex.h"
#include "engine/contentmatch.h"
#include "engine/copyreplace.h"
#include "engine/filecontent.h"
#include "engine/measurepass.h"
#include "engine/passcopy.h"
#include "engine/passfolders.h"
#include "engine/replacebylink.h"
#include "engine/sizecandidates.h"
#include "engine/treewalk.h"
#include "platform/fileio.h"

namespace hv {

namespace {

const std::atomic<bool> kNeverStop{false};

const std::atomic<bool>& StopOf(const TReplaceOptions& options) { return options.Stop ? *options.Stop : kNeverStop; }

bool IsPlainFile(const TSearchRec& e) {
  return e.Stated && (e.Attr & (faDirectory | faSymLink | faSpecial | faOnlineOnly)) == 0;
}

// Tells on what it is told, counting the links made.
class TCountingObserver : public TReplaceObserver {
public:
  explicit TCountingObserver(TReplaceObserver& to) : FTo(to) {}
  void DuplicateReplaced() override {
    ++Linked;
    FTo.DuplicateReplaced();
  }
  void FileProcessed(int32_t processed) override { FTo.FileProcessed(processed); }
  void FileLeft(const std::string& path, TLeftReason reason) override { FTo.FileLeft(path, reason); }
  void WouldLink(const std::string& copy, const std::string& first) override { FTo.WouldLink(copy, first); }
  int32_t Linked = 0;

private:
  TReplaceObserver& FTo;
};

// The plan is made by a pipeline of four stages, each handing the next what it learnt of
// the file being handled (a TCopy):
//  1. walk (WalkTree): each file with its folder, in the program's order;
//  2. candidates by size (CandidatesBySize): the recorded contents it could be a copy of;
//  3. compare (TContentMatcher): the ones among them with equal bytes, in order of
//     discovery;
//  4. replace (TCopyReplacer): the first of those that takes the copy gets its name, in
//     the plan or, applied at once, in the tree; a file none takes is recorded as the
//     first of its content.
class TPlanPass {
public:
  TPlanPass(TReplacePlan& plan, bool compress, bool applyAtOnce, TReplaceObserver& observer, int32_t fileCount,
            TContentClasses* classes)
      : FPlan(plan),
        FCompress(compress),
        FAtOnce(applyAtOnce),
        FObserver(observer),
        FFolders(*plan.Folders),
        FMatcher(plan.Index, FFolders, SmallContentBudget(fileCount), classes),
        FReplacer(plan.Index, FFolders, observer, applyAtOnce ? nullptr : &plan, compress) {
    FFolders.TellMovedOutTo([&observer](const std::string& path) { observer.FileLeft(path, TLeftReason::MovedOut); });
  }
  ~TPlanPass() { FFolders.TellMovedOutTo(nullptr); }
  TPlanPass(const TPlanPass&) = delete;
  TPlanPass& operator=(const TPlanPass&) = delete;

  void File(const TWalkFolder& folder, const TSearchRec& file) {
    // What the links free is for a plan held or never applied; applied at once, the tree
    // is measured again.
    if (!FAtOnce) FPlan.Freed.NameMet(file);
    const uint32_t ordinal = static_cast<uint32_t>(++FPlan.Files);
    TCopy copy(folder, file);
    if (!FFolders.MovedOut(folder.Index)) Handle(copy, ordinal);
    copy.Handle.Reset();
    FMatcher.Recycle(copy);
    if (copy.Left) FObserver.FileLeft(*folder.Path + file.Name, *copy.Left);
    FObserver.FileProcessed(FPlan.Files);
  }

  // A temporary name of a killed run goes when the name it was made for stands beside it
  // and either another name of its folder holds the same file or that name holds equal
  // bytes; else it stays, and is reported. The application removes it.
  void Leftover(const TWalkFolder& folder, const TSearchRec& leftover, const std::vector<TSearchRec>& entries) {
    if (IsPlainFile(leftover))
      if (std::optional<TPlannedLeftover> spare = SpareLeftover(folder, leftover, entries)) {
        if (!FAtOnce) {
          FPlan.Leftovers.push_back(std::move(*spare));
          return;
        }
        if (RemoveFileAt(folder.Dir, leftover.Name, leftover.Ino)) return;
      }
    FObserver.FileLeft(*folder.Path + leftover.Name, TLeftReason::Leftover);
  }

  bool DriveFull() const { return FReplacer.DriveFull(); }

  void Unreadable(const std::string& path) { FObserver.FileLeft(path, TLeftReason::Unreadable); }
  void Entered(const TWalkFolder& folder) { FFolders.Entered(folder); }

private:
  void Handle(TCopy& copy, uint32_t ordinal) {
    // Its bytes are kept only online: reading it would fetch them, and a cloud file takes
    // no further name. It is neither compared nor a first file.
    if (copy.File.Attr & faOnlineOnly) {
      copy.Leave(TLeftReason::OnlineOnly);
      return;
    }
    const TCandidates candidates = CandidatesBySize(FPlan.Index, copy.File);
    switch (candidates.Kind) {
      case TCandidates::TKind::NoneOfItsSize:
        Record(copy);
        return;
      case TCandidates::TKind::FurtherName:
        if ((copy.File.Attr & faReadOnly) == 0) ++FPlan.AlreadyShared;
        return;
      case TCandidates::TKind::ToCompare:
        break;
    }
    const TMatchOutcome outcome = FMatcher.FindEqual(
        copy, candidates, [&](uint32_t r, TCompared how) { return FReplacer.Take(r, copy, how, ordinal); });
    if (outcome == TMatchOutcome::NoneSettled) Record(copy);
  }

  void Record(TCopy& copy) {
    if (copy.OwnerDiffers) copy.Leave(TLeftReason::OwnerDiffers);
    const uint32_t r = FMatcher.Record(copy, FirstOfContent(copy));
    if (!FCompress || (copy.File.Attr & faCompressed) != 0) return;
    if (!FAtOnce) {
      FPlan.ToCompress.push_back(r);
      return;
    }
    const TFileStamp before = FPlan.Index[r].Stamp;
    FReplacer.CompressRecord(r);
    FMatcher.FirstRestamped(ContentKeyOf(copy.File), r, before);
  }

  std::optional<TPlannedLeftover> SpareLeftover(const TWalkFolder& folder, const TSearchRec& leftover,
                                                const std::vector<TSearchRec>& entries) {
    const auto madeFor = std::find_if(entries.begin(), entries.end(), [&](const TSearchRec& e) {
      return IsPlainFile(e) && TemporaryNameMadeFor(leftover.Name, e.Name);
    });
    if (madeFor == entries.end()) return std::nullopt;
    TPlannedLeftover spare{folder.Index, leftover.Name, leftover.Ino, madeFor->Name, "", false};
    for (const TSearchRec& e : entries)
      if (IsPlainFile(e) && !IsTemporaryName(e.Name) && e.Dev == leftover.Dev && e.Ino == leftover.Ino) {
        spare.Holder = e.Name;
        spare.SameFile = true;
        return spare;
      }
    for (const TSearchRec& e : entries) {
      if (!IsPlainFile(e) || e.Size != leftover.Size || !TemporaryNameMadeFor(leftover.Name, e.Name)) continue;
      TFileHandle a = OpenFileForRead(folder.Dir, leftover.Name, leftover.Ino);
      TFileHandle b = OpenFileForRead(folder.Dir, e.Name, e.Ino);
      if (a.Valid() && b.Valid() && CompareFiles(a.Get(), b.Get(), e.Size, FMatcher.Buffers()) == TCompareResult::Equal) {
        spare.Holder = e.Name;
        return spare;
      }
    }
    return std::nullopt;
  }

  TReplacePlan& FPlan;
  bool FCompress;
  bool FAtOnce;  // each replacement is made as soon as it is found
  TReplaceObserver& FObserver;
  TPassFolders& FFolders;
  TContentMatcher FMatcher;
  TCopyReplacer FReplacer;
};

// The application of a plan: the links, each through the replacement stage as the copy
// was compared, the copy compared again where it or its first file changed since.
class TApplication {
public:
  TApplication(TReplacePlan& plan, const TReplaceOptions& options, TReplaceObserver& observer)
      : FPlan(plan),
        FCounted(observer),
        FObserver(FCounted),
        FFolders(*plan.Folders),
        FReplacer(plan.Index, FFolders, FCounted, nullptr, options.Compress) {
    FFolders.TellMovedOutTo([&observer](const std::string& path) { observer.FileLeft(path, TLeftReason::MovedOut); });
    // Which links' first files are still as the plan checked them with their copies,
    // told before the links move their change times. A first file compressed here takes
    // a flag and a property that the plan did not see: with compression every link is
    // checked in full.
    if (!options.Compress) {
      FAsChecked.reserve(plan.Links.size());
      for (const TPlannedLink& link : plan.Links) FAsChecked.push_back(plan.FirstAsChecked(link));
    }
  }
  ~TApplication() { FFolders.TellMovedOutTo(nullptr); }
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void RemoveLeftovers(const std::atomic<bool>& stop) {
    for (const TPlannedLeftover& spare : FPlan.Leftovers) {
      if (stop) return;
      auto dir = FFolders.MovedOut(spare.Folder) ? nullptr : FFolders.Open(spare.Folder);
      if (!dir || !FFolders.StillInTree(spare.Folder) || !StillSpare(dir->Get(), spare))
        FObserver.FileLeft(FFolders.PathOf(spare.Folder) + spare.Name, TLeftReason::Leftover);
      else if (!RemoveFileAt(dir->Get(), spare.Name, spare.Ino))
        FObserver.FileLeft(FFolders.PathOf(spare.Folder) + spare.Name, TLeftReason::Leftover);
    }
  }

  void Compress(const std::atomic<bool>& stop) {
    for (const uint32_t r : FPlan.ToCompress) {
      if (stop) return;
      FReplacer.CompressRecord(r);
    }
  }

  // The plan's link number i.
  void Link(size_t i) {
    const TPlannedLink& link = FPlan.Links[i];
    if (FFolders.MovedOut(link.Folder)) return;
    const std::string name = FPlan.NameOf(link);
    if (link.Folder != FPathOf || FPath.empty()) {
      FPath = FFolders.PathOf(link.Folder);
      FPathOf = link.Folder;
    }
    auto dir = FFolders.Open(link.Folder);
    if (!dir) {
      if (!FFolders.MovedOut(link.Folder)) FObserver.FileLeft(FPath + name, TLeftReason::Unreadable);
      return;
    }
    const TWalkFolder folder{link.Folder, dir->Get(), &FPath, dir};
    const TSearchRec entry = FPlan.EntryOf(link);
    TCopy copy(folder, entry);
    copy.Stamp = FPlan.StampOf(link);
    // The plan found the two alike in all but bytes at these stamps: unless the record
    // has since taken another file (the first out of reach), the stamps the replacement
    // checks tell whether that still holds. (A first file changed and compared again
    // keeps its old stamp on the record, which the replacement then finds moved.)
    const bool asChecked = i < FAsChecked.size() && FAsChecked[i] && FPlan.Index[link.First].Ino == link.FirstIno;
    if (asChecked && link.Plain) copy.Security = TSecuritySeen::PlainPair();
    // Settled or not (a first of another owner or mount now), the copy is done with: a
    // copy that changed is compared again with its first alone.
    if (FReplacer.Take(link.First, copy, asChecked ? TCompared::Planned : TCompared::Before) == TTake::ReadAgain)
      CompareAgain(link.First, copy);
    if (copy.OwnerDiffers) copy.Leave(TLeftReason::OwnerDiffers);
    if (copy.Left) FObserver.FileLeft(FPath + name, *copy.Left);
  }

  bool DriveFull() const { return FReplacer.DriveFull(); }
  int32_t Linked() const { return FCounted.Linked; }

private:
  bool StillSpare(TDir dir, const TPlannedLeftover& spare) {
    TFileStamp holder, leftover, madeFor;
    if (!hv::StampOf(dir, spare.MadeFor, madeFor) || !hv::StampOf(dir, spare.Holder, holder) ||
        !hv::StampOf(dir, spare.Name, leftover) || leftover.Ino != spare.Ino)
      return false;
    if (spare.SameFile) return holder.Ino == leftover.Ino;
    TFileHandle a = OpenFileForRead(dir, spare.Name, spare.Ino);
    TFileHandle b = OpenFileForRead(dir, spare.Holder, holder.Ino);
    return a.Valid() && b.Valid() && holder.Size == leftover.Size &&
           CompareFiles(a.Get(), b.Get(), holder.Size, FBuffers) == TCompareResult::Equal;
  }

  // The copy or its first file changed since the plan compared them: both are compared
  // as they are now. Equal, the copy is taken as compared now; else it keeps its name and
  // its own file (a new content, for the next run).
  TTake CompareAgain(uint32_t r, TCopy& copy) {
    TFileCRCUnit& record = FPlan.Index[r];
    copy.Handle = OpenFileForRead(copy.Folder.Dir, copy.File.Name, copy.File.Ino, &copy.Stamp);
    auto firstDir = FFolders.Open(record.Folder);
    TFileStamp firstNow;
    TFileHandle first = firstDir ? OpenFileForRead(firstDir->Get(), record.Name, record.Ino, &firstNow) : TFileHandle();
    if (!copy.Handle.Valid() || !first.Valid() || copy.Stamp.Size != record.Size || firstNow.Size != record.Size ||
        CompareFiles(first.Get(), copy.Handle.Get(), record.Size, FBuffers) != TCompareResult::Equal) {
      copy.Leave(TLeftReason::Changed);
      return TTake::Settled;
    }
    first.Reset();
    // The later copies of the plan were compared with the first file as it was: where it
    // changed, its old stamp stays on the record, so that each of them is compared again.
    const TFileStamp planned = record.Stamp;
    const bool firstChanged = firstNow != planned;
    record.Stamp = firstNow;
    const TTake take = FReplacer.Take(r, copy, TCompared::Now);
    if (firstChanged && record.Ino == firstNow.Ino) record.Stamp = planned;
    return take;
  }

  TReplacePlan& FPlan;
  TCountingObserver FCounted;
  TReplaceObserver& FObserver;
  TPassFolders& FFolders;
  TCopyReplacer FReplacer;
  TReadBuffers FBuffers;
  std::vector<bool> FAsChecked;  // by link, empty with compression
  std::string FPath;  // of folder FPathOf
  uint32_t FPathOf = 0;
};

TReplacePlan Plan(const TChosenFolder& dir, TMeasured measured, const TReplaceOptions& options,
                  TReplaceObserver& observer, bool applyAtOnce, bool* driveFull = nullptr) {
  const std::atomic<bool>& stop = StopOf(options);
  TReplacePlan plan;
  plan.Folder = dir;
  plan.MeasuredSize = measured.Size;
  plan.MeasuredFiles = measured.Files;
  plan.HeldLinkBytes = TReplacePlan::HeldLinkBudget(measured.Files);
  {
    std::optional<TContentClasses> classes;
    if (measured.Listed) classes.emplace(*measured.Listed, stop);
    TPlanPass pass(plan, options.Compress, applyAtOnce, observer, measured.Files, classes ? &*classes : nullptr);
    TWalkEvents events;
    events.Unreadable = [&](const std::string& path) { pass.Unreadable(path); };
    events.OtherMount = [&](const std::string& path) { observer.FileLeft(path, TLeftReason::OtherMount); };
    events.Listed = [&](const TWalkFolder& folder, const std::vector<TSearchRec>&) { pass.Entered(folder); };
    events.Leftover = [&](const TWalkFolder& folder, const TSearchRec& leftover,
                          const std::vector<TSearchRec>& entries) { pass.Leftover(folder, leftover, entries); };
    events.Ended = [&] { return pass.DriveFull(); };
    WalkTree(
        dir, stop, [&](const TWalkFolder& folder, const TSearchRec& file) { pass.File(folder, file); },
        &plan.Folders->Table(), &events, TWalkListings{nullptr, measured.Listing.get()});
    if (driveFull) *driveFull = pass.DriveFull();
  }
  // What was held of the first files' bytes served the comparison: the plan may be held
  // a while, and its application reads nothing that did not change.
  plan.DropHeldBytes();
  return plan;
}

}  // namespace

TReplacePlan PlanReplacements(const TChosenFolder& dir, TMeasured measured, const TReplaceOptions& options,
                              TReplaceObserver& observer) {
  return Plan(dir, std::move(measured), options, observer, false);
}

TReplaceOutcome PlanAndApply(const TChosenFolder& dir, TMeasured measured, const TReplaceOptions& options,
                             TReplaceObserver& observer) {
  TCountingObserver counted(observer);
  TReplaceOutcome outcome;
  const TReplacePlan plan = Plan(dir, std::move(measured), options, counted, true, &outcome.DriveFull);
  outcome.Linked = counted.Linked;
  outcome.AlreadyShared = plan.AlreadyShared;
  return outcome;
}

TReplaceOutcome OptimizeFolder(TReplacePlan plan, const TReplaceOptions& options, TReplaceObserver& observer) {
  const std::atomic<bool>& stop = StopOf(options);
  TApplication application(plan, options, observer);
  application.RemoveLeftovers(stop);
  // Compressing a first file moves its change time, which its record takes on: its copies
  // are linked after it, as they would be had it been compressed when met.
  application.Compress(stop);
  for (size_t i = 0; i < plan.Links.size(); ++i) {
    if (stop || application.DriveFull()) break;
    application.Link(i);
    if (options.TellProgress) observer.FileProcessed(static_cast<int32_t>(plan.Links[i].Ordinal));
  }
  if (options.TellProgress && !stop && !application.DriveFull() && plan.Files > 0 &&
      (plan.Links.empty() || plan.Links.back().Ordinal != static_cast<uint32_t>(plan.Files)))
    observer.FileProcessed(plan.Files);
  return TReplaceOutcome{application.Linked(), plan.AlreadyShared, application.DriveFull()};
}

TReplaceOutcome OptimizeFolder(const std::string& dir, const TReplaceOptions& options, TReplaceObserver& observer) {
  const TChosenFolder folder = OpenChosenFolder(dir);
  return PlanAndApply(folder, MeasureTree(folder, StopOf(options)), options, observer);
}

}  // namespace hv
