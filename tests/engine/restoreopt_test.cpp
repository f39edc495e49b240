// The restore component the windows drive: the question with the plan, answered in the
// window thread; yes applies it with progress, no changes nothing; both complete.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/restoreopt.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::TTempTree;

// Runs the calling thread's messages until the component completes; false when it did
// not within the deadline.
bool WaitForCompletion(const bool& completed) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!completed && std::chrono::steady_clock::now() < deadline)
    hv::WaitAndProcessMessages(std::chrono::milliseconds(100));
  return completed;
}

TEST(RestoreComponent, AsksWithThePlanAndAppliesItOnlyWhenConfirmed) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "confirmed" : "declined");
    TTempTree tree;
    tree.Write("a/save", "the shared save");
    tree.HardLink("a/save", "b/save");
    tree.HardLink("a/save", "c/save");
    hv::THVSaveGameRestore restore(nullptr);
    std::vector<hv::TRestoreQuestion> questions;
    std::vector<int32_t> progress;
    bool completed = false;
    restore.OnPlanned = [&](hv::TComponent*, const hv::TRestoreQuestion& question) {
      questions.push_back(question);
      return yes;
    };
    restore.OnProgress = [&](hv::TComponent*, int32_t processed, int32_t total) {
      progress.push_back(processed);
      EXPECT_EQ(total, 2);
    };
    restore.OnCompleted = [&](hv::TComponent*) { completed = true; };
    restore.Restore(tree.RunPath(), false);
    ASSERT_TRUE(WaitForCompletion(completed)) << "the restore did not complete within 60 s";
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].Names, 2);
    EXPECT_EQ(questions[0].Uncompress, 0);
    EXPECT_TRUE(questions[0].Fits);
    EXPECT_EQ(restore.Applied, yes);
    EXPECT_EQ(restore.Report.TotalFileCount, 3);
    EXPECT_EQ(restore.Report.NamesSplit, yes ? 2 : 0);
    EXPECT_EQ(progress, yes ? (std::vector<int32_t>{1, 2}) : (std::vector<int32_t>{}));
    EXPECT_EQ(tree.Links("a/save"), yes ? 1u : 3u);
    EXPECT_EQ(tree.Read("c/save"), "the shared save");
  }
}

}  // namespace
