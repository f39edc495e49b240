// The last stage of the replacement pass: a copy found equal to a recorded content, and
// what becomes of it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/copyreplace.h"
#include "engine/sizecandidates.h"
#include "engine/treewalk.h"
#include "tests/support/temptree.h"
#include "tests/support/testbytes.h"

namespace {

using hvtest::TTempTree;

// Puts one recorded file and one copy of equal bytes through the replacer's Take, once per case,
// and checks what became of both. A walk drives it: the first file met becomes record 0, and the
// second is handed to Take after the case has altered the tree in the same callback. The observer
// gathers what the replacer and the folder table report. The answers are copied into locals inside
// the callback, because the copy's state ends with it, and are compared with the case's row after
// the walk.
class TRecordingObserver : public hv::TReplaceObserver {
public:
  void DuplicateReplaced() override { ++Replaced; }
  void FileProcessed(int32_t) override {}
  void FileLeft(const std::string& path, hv::TLeftReason reason) override { Left.emplace_back(path, reason); }
  void WouldLink(const std::string& copy, const std::string& first) override { Links.emplace_back(copy, first); }
  int Replaced = 0;
  std::vector<std::pair<std::string, hv::TLeftReason>> Left;
  std::vector<std::pair<std::string, std::string>> Links;
};

enum class TChange {
  None,
  CopyReadOnly,
  CopyOtherOwner,
  FirstMovedOut,
  FirstRewritten,
  FirstRewrittenAfterItsClass,  // the copy was found equal by the classes read before the pass
  FirstRenamedOverAfterItsClass,  // ... and a new file of its own renamed over the first since
  DryRun,
  DryRunFirstRewrittenAfterItsClass
};

struct TTakeCase {
  const char* Name;
  TChange Change;
  // False covers two answers, trying the next record and asking for the bytes to be read again;
  // the test tells them apart with readAgain.
  bool Settled;                           // Take's answer
  bool Linked;                            // the copy's name now names the first file
  std::optional<hv::TLeftReason> Left;    // the reason the copy is left as it is
  bool OwnerDiffers;
  bool TakenOver;                         // the record now stands for the copy
};

class CopyReplace : public ::testing::TestWithParam<TTakeCase> {};

// "p/first" is recorded as it would be after its comparison; "q/copy", of equal bytes,
// is handed to Take after the change of the case.
TEST_P(CopyReplace, TakesTheCopyOrSaysWhyNot) {
  const TTakeCase& c = GetParam();
  TTempTree tree, elsewhere;
  // The names are taken in the order the walk meets them, so that the file in folders[0] is
  // recorded before the copy turns up. With a fixed order the copy could be met first and become
  // the record.
  const auto folders = hvtest::WalkOrder(tree, "", {"p", "q"});
  for (const std::string& name : folders) tree.Remove(name);
  const std::string first = folders[0] + "/first", copy = folders[1] + "/copy";
  const std::string bytes = hvtest::Bytes(3000, 11);
  tree.Write(first, bytes);
  tree.Write(copy, bytes, c.Change == TChange::CopyReadOnly ? 0444 : 0644);
  if (c.Change == TChange::CopyOtherOwner && !tree.GiveOtherOwner(copy)) GTEST_SKIP() << "no other owner here";
  // Taken before the walk, since some cases put another file under the first's name during it.
  const auto firstId = tree.Identity(first), copyId = tree.Identity(copy);

  TRecordingObserver observer;
  hv::TContentIndex index;
  // The folder table reports through the same observer, which is how the moved folder ends up in
  // Left.
  hv::TPassFolders passFolders([&](const std::string& path) { observer.FileLeft(path, hv::TLeftReason::MovedOut); });
  hv::TReplacePlan plan;
  const bool dryRun = c.Change == TChange::DryRun || c.Change == TChange::DryRunFirstRewrittenAfterItsClass;
  const bool byClass = c.Change == TChange::FirstRewrittenAfterItsClass ||
                       c.Change == TChange::FirstRenamedOverAfterItsClass ||
                       c.Change == TChange::DryRunFirstRewrittenAfterItsClass;
  // The plan is handed over for the dry runs alone; a null pointer makes the replacer change the
  // files.
  hv::TCopyReplacer replacer(index, passFolders, observer, dryRun ? &plan : nullptr, false);
  std::optional<bool> settled;
  std::optional<hv::TLeftReason> left;
  bool ownerDiffers = false, readAgain = false;
  std::atomic<bool> stop{false};
  hv::WalkTree(
      tree.RunPath(), stop,
      [&](const hv::TWalkFolder& folder, const hv::TSearchRec& file) {
        hv::TCopy met(folder, file);
        // Opening also fills in the stamp, so the copy reaches Take in the state a comparison
        // would leave it in.
        met.Handle = hv::OpenFileForRead(folder.Dir, file.Name, file.Ino, &met.Stamp);
        // Inside the lambda a failed ASSERT leaves just this callback, not the test; the later
        // check that settled has a value catches a Take that was never reached.
        ASSERT_TRUE(met.Handle.Valid());
        if (index.Count() == 0) {
          hv::TFileCRCUnit record = hv::FirstOfContent(met);
          // The stamp the first file had when it was read; a later change to that file shows
          // against it.
          record.Stamp = met.Stamp;
          index.Add(hv::ContentKeyOf(file), std::move(record));
          return;
        }
        if (c.Change == TChange::FirstMovedOut) tree.MoveOut(folders[0], elsewhere.Path(folders[0]));
        // This must be tested before byClass, which is true for this case too and would otherwise
        // send it to the plain rewrite.
        if (c.Change == TChange::FirstRenamedOverAfterItsClass) {
          tree.Write(first + ".new", bytes);
          std::filesystem::rename(tree.Path(first + ".new"), tree.Path(first));
        } else if (c.Change == TChange::FirstRewritten || byClass) {
          // The bytes and the size stay the same, so a content check would notice nothing; the
          // case depends on the file's stamp or identity giving the change away.
          tree.Write(first, bytes);
        }
        // The same rewrite of the first file gets two answers. After a comparison made now, the
        // copy is settled and left with the reason Changed; after one made by class, Take asks for
        // a new reading and gives no reason.
        const hv::TTake take = replacer.Take(0, met, byClass ? hv::TCompared::Before : hv::TCompared::Now);
        settled = take == hv::TTake::Settled;
        left = met.Left;
        ownerDiffers = met.OwnerDiffers;
        readAgain = take == hv::TTake::ReadAgain;
      },
      &passFolders.Table());
  ASSERT_TRUE(settled.has_value());
  EXPECT_EQ(*settled, c.Settled);
  EXPECT_EQ(left, c.Left);
  EXPECT_EQ(ownerDiffers, c.OwnerDiffers);
  // All three by-class cases alter the first file, so each must end in a request to read again,
  // and no other case may.
  EXPECT_EQ(readAgain, byClass);
  EXPECT_EQ(tree.Read(copy), bytes);
  // Linked means the copy's name leads to the file that was first before the walk, not merely to
  // equal bytes.
  EXPECT_EQ(tree.Identity(copy) == firstId, c.Linked);
  EXPECT_EQ(observer.Replaced, c.Linked ? 1 : 0);
  EXPECT_EQ(plan.Links.size(), c.Change == TChange::DryRun ? 1u : 0u);
  // Record 0 was made from the file named first, so the name copy there shows that the record was
  // handed over.
  EXPECT_EQ(index[0].Name == "copy", c.TakenOver);
  if (c.Change == TChange::DryRun) {
    EXPECT_EQ(tree.Identity(copy), copyId);
    EXPECT_EQ(observer.Links, (std::vector<std::pair<std::string, std::string>>{{tree.Path(copy), tree.Path(first)}}));
  }
  if (c.Change == TChange::DryRunFirstRewrittenAfterItsClass) {
    EXPECT_EQ(tree.Identity(copy), copyId);
    EXPECT_TRUE(observer.Links.empty());
  }
  if (c.Change == TChange::FirstMovedOut) {
    ASSERT_EQ(observer.Left.size(), 1u);
    // The report names the folder, with its closing slash, and not the file in it.
    EXPECT_EQ(tree.Relative(observer.Left[0].first), folders[0] + "/");
    EXPECT_EQ(observer.Left[0].second, hv::TLeftReason::MovedOut);
  }
}

using R = hv::TLeftReason;
// A read-only copy is settled with a reason, as no other record could help it. A copy of another
// owner stays unsettled with OwnerDiffers set, leaving the next record to be tried. When the first
// is out of reach, the copy is settled unlinked and takes over the record.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyReplace,
    ::testing::Values(TTakeCase{"Linked", TChange::None, true, true, std::nullopt, false, false},
                      TTakeCase{"ReadOnlyCopyStays", TChange::CopyReadOnly, true, false, R::ReadOnly, false, false},
                      TTakeCase{"OtherOwnerTriesTheNext", TChange::CopyOtherOwner, false, false, std::nullopt, true,
                                false},
                      TTakeCase{"FirstOutOfReachHandsOver", TChange::FirstMovedOut, true, false, std::nullopt, false,
                                true},
                      TTakeCase{"FirstChangedSinceCompared", TChange::FirstRewritten, true, false, R::Changed, false,
                                false},
                      TTakeCase{"FirstChangedSinceItsClassWasReadAsksForAComparison",
                                TChange::FirstRewrittenAfterItsClass, false, false, std::nullopt, false, false},
                      TTakeCase{"FirstReplacedSinceItsClassWasReadAsksForAComparison",
                                TChange::FirstRenamedOverAfterItsClass, false, false, std::nullopt, false, false},
                      TTakeCase{"DryRunFirstChangedSinceItsClassWasReadAsksForAComparison",
                                TChange::DryRunFirstRewrittenAfterItsClass, false, false, std::nullopt, false, false},
                      TTakeCase{"DryRunTellsAndChangesNothing", TChange::DryRun, true, false, std::nullopt, false,
                                false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
