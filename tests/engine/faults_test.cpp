// Faults during a run that every system can show: a component destroyed mid-run or by
// its own handler, and the temporary names a killed run leaves. After each, every name
// must still exist with its content. Faults made through a system's own calls are in
// posix/faults_posix_test.cpp and win32/faults_win32_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/replacebylink.h"
#include "engine/savegameutils.h"
#include "tests/support/recordingrun.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::RecordRun;
using hvtest::TTempTree;

const std::string kSave(3000, 's');

// Only the names the test wrote: no temporary names left behind.
void ExpectNamesAndContents(const TTempTree& tree, const std::vector<std::pair<std::string, std::string>>& before) {
  EXPECT_EQ(tree.Contents(), before);
}

TEST(Faults, DestroyingTheComponentMidRunStopsPromptlyAndLosesNothing) {
  TTempTree tree;
  for (int i = 0; i < 200; ++i) tree.Write("slot" + std::to_string(i), kSave);
  const auto before = tree.Contents();
  const auto started = std::chrono::steady_clock::now();
  {
    hv::THVSaveGameOpt sopt(nullptr);
    int seen = 0;
    sopt.OnProgress = [&](hv::TComponent*, int32_t, int32_t) { ++seen; };
    sopt.Optimize(tree.RunPath(), false);
    // Handle a few notifications, then leave the worker blocked in the next one.
    while (seen < 5) hv::WaitAndProcessMessages(std::chrono::milliseconds(100));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ExpectNamesAndContents(tree, before);
}

TEST(Faults, AHandlerMayDestroyTheComponentItRunsFor) {
  TTempTree tree;
  for (int i = 0; i < 50; ++i) tree.Write("slot" + std::to_string(i), kSave);
  const auto before = tree.Contents();
  auto sopt = std::make_unique<hv::THVSaveGameOpt>(nullptr);
  sopt->OnProgress = [&](hv::TComponent*, int32_t processed, int32_t) {
    if (processed == 3) sopt.reset();
  };
  sopt->Optimize(tree.RunPath(), false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sopt && std::chrono::steady_clock::now() < deadline) hv::WaitAndProcessMessages(std::chrono::milliseconds(50));
  EXPECT_EQ(sopt, nullptr);
  ExpectNamesAndContents(tree, before);
}

// Names of the user's that start and end as temporary names do, and untagged names of
// older runs: files like any other, never removed.
const std::vector<std::string> kNotOurs = {".hvsave-4242-7.tmp", ".hvsave-mybackup.tmp", ".hvsave-99-1.tmp"};

TEST(Faults, LeftoversOfAKilledRunGoOnlyWhenSpareAndAreNeverCounted) {
  TTempTree tree;
  tree.Write("save", "the save");
  tree.Write("other", "other save");
  tree.HardLink("save", kNotOurs[0]);
  tree.HardLink("other", kNotOurs[1]);
  tree.Write(kNotOurs[2], "held nowhere else");
  tree.Write(hv::MakeTemporaryName("other"), "other save");           // equal to what it was made for
  const std::string unproven = hv::MakeTemporaryName("save");
  tree.Write(unproven, "a newer save");                               // differs from "save"
  const std::string forNothing = hv::MakeTemporaryName("not here");
  tree.HardLink("save", forNothing);                                  // what it was made for is not beside it
  tree.Write("sub/" + hv::MakeTemporaryName("gone"), "its name is gone");
  const auto run = RecordRun(tree.RunPath());
  std::vector<std::string> names;
  for (const auto& [path, bytes] : tree.Contents()) names.push_back(path);
  ASSERT_EQ(names.size(), 8u);
  const std::string kept = names.back();
  EXPECT_TRUE(kept.starts_with("sub/.hvsave-"));
  std::vector<std::string> expectedNames = {unproven, forNothing, "other", "save", kept};
  expectedNames.insert(expectedNames.end(), kNotOurs.begin(), kNotOurs.end());
  std::sort(expectedNames.begin(), expectedNames.end());
  EXPECT_EQ(names, expectedNames) << "the spare one is gone";
  EXPECT_EQ(tree.Links("save"), 3u);
  EXPECT_EQ(tree.Links("other"), 2u);
  EXPECT_EQ(tree.Read(kNotOurs[2]), "held nowhere else");
  // The names not ours are files of the tree; a further name of a file counts as linked.
  EXPECT_EQ(run.TotalFileCount, 5);
  EXPECT_EQ(run.DuplicatesReplaced, 2);
  EXPECT_EQ(run.Progress.size(), 5u);
  std::vector<std::string> reported;
  for (const auto& [path, reason] : run.Left) {
    EXPECT_EQ(reason, hv::TLeftReason::Leftover);
    reported.push_back(tree.Relative(path));
  }
  std::sort(reported.begin(), reported.end());
  std::vector<std::string> expected = {forNothing, kept, unproven};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(reported, expected);
}

}  // namespace
