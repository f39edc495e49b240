// The optimizer against the plainest form of its rules, over randomized trees: the same
// names must end up linked the same way, with the same counts and sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/measurepass.h"
#include "engine/replacebylink.h"
#include "tests/support/recordingrun.h"
#include "tests/support/referencepass.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::TTempTree;

// Writes the same random tree into each of the given trees: a few contents of a few
// sizes (block boundaries among them), near-copies differing in one byte, empty files,
// "Current" folders, read-only files, other modes and owners, existing hard links and
// leftover temporary names.
void MakeRandomTree(unsigned seed, const std::vector<TTempTree*>& trees) {
  std::mt19937 random(seed);
  const std::vector<size_t> sizes = {0, 1, 7, 4095, 4096, 4097, 65536, 70001};
  std::vector<std::string> pool;
  for (int i = 0; i < 12; ++i) {
    std::string bytes(sizes[random() % sizes.size()], '\0');
    for (auto& c : bytes) c = static_cast<char>(random() % 3 + 'a');
    pool.push_back(bytes);
    if (!bytes.empty()) {
      bytes[random() % bytes.size()] ^= 1;
      pool.push_back(bytes);
    }
  }
  const std::vector<std::string> folders = {"", "Slot1/", "Slot2/", "Slot2/deep/", "Current/", "Slot3/Current/",
                                            "current/"};
  const int files = 40 + static_cast<int>(random() % 60);
  std::vector<std::string> written;
  for (int i = 0; i < files; ++i) {
    const std::string rel = folders[random() % folders.size()] + "f" + std::to_string(i);
    const unsigned kind = random() % 12;
    if (kind == 0 && !written.empty()) {
      const std::string& target = written[random() % written.size()];
      for (TTempTree* tree : trees) tree->HardLink(target, rel);
    } else {
      const std::string& bytes = pool[random() % pool.size()];
      const unsigned mode = kind == 1 ? 0444 : kind == 2 ? 0600 : 0644;
      for (TTempTree* tree : trees) {
        tree->Write(rel, bytes, mode);
        // Another owner, where the test may give one.
        if (kind == 3) tree->GiveOtherOwner(rel);
      }
    }
    written.push_back(rel);
  }
  // Temporary names as killed runs leave them: beside a file they hold, holding its
  // bytes, or holding bytes of their own.
  for (int i = 0; i < 6; ++i) {
    const std::string& target = written[random() % written.size()];
    const std::string folder = target.substr(0, target.rfind('/') + 1);
    const std::string name = target.substr(folder.size());
    const std::string leftover = folder + hv::MakeTemporaryName(i % 3 == 2 ? name + "x" : name);
    for (TTempTree* tree : trees) {
      if (i % 3 == 0)
        tree->HardLink(target, leftover);
      else
        tree->Write(leftover, i % 3 == 1 ? tree->Read(target) : "bytes of their own");
    }
  }
}

TEST(AgainstReference, RandomTreesEndUpTheSame) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    TTempTree fast, reference, planned;
    MakeRandomTree(seed, {&fast, &reference, &planned});
    ASSERT_EQ(fast.Listing(), reference.Listing());
    const auto contents = fast.Contents();
    const hvtest::TRunRecord run = hvtest::RecordRun(fast.RunPath());
    // A plan applied after it was held does the same.
    const hvtest::TPlanRecord plan = hvtest::RecordPlan(planned.RunPath(), false, true);
    EXPECT_EQ(plan.Progress, run.Progress);
    EXPECT_EQ(plan.Run.DuplicatesReplaced, run.DuplicatesReplaced);
    // The six lines (the drive's free space moves with whatever else runs meanwhile).
    ASSERT_GE(run.Report.size(), 6u);
    ASSERT_GE(plan.Run.Report.size(), 6u);
    EXPECT_TRUE(std::equal(run.Report.begin(), run.Report.begin() + 6, plan.Run.Report.begin()));
    if (!run.Progress.empty()) {
      ASSERT_FALSE(plan.Run.Progress.empty());
      EXPECT_EQ(plan.Run.Progress.back(), run.Progress.back());
    }
    const hvtest::TReferenceResult expected = hvtest::ReferenceReplace(reference.RunPath());
    int32_t referenceFiles = 0;
    std::atomic<bool> stop{false};
    const int64_t referenceSize = hv::MeasureSizeOnDisk(reference.RunPath(), referenceFiles, stop);
    EXPECT_EQ(fast.Listing(), reference.Listing());
    EXPECT_EQ(planned.Listing(), reference.Listing());
    // Every name keeps its content; of the temporary names, only spare ones went.
    auto after = fast.Contents();
    const auto isTemporary = [](const auto& entry) {
      return hv::IsTemporaryName(entry.first.substr(entry.first.rfind('/') + 1));
    };
    std::vector<std::pair<std::string, std::string>> kept;
    for (const auto& entry : contents)
      if (!isTemporary(entry) || std::find(after.begin(), after.end(), entry) != after.end()) kept.push_back(entry);
    EXPECT_TRUE(after == kept) << "a name lost or changed";
    EXPECT_EQ(run.DuplicatesReplaced, expected.Replaced);
    EXPECT_EQ(static_cast<int32_t>(run.Progress.size()), expected.Processed);
    EXPECT_EQ(run.TotalFileCount, referenceFiles);
    EXPECT_EQ(run.FinalSize, referenceSize);
    for (size_t i = 0; i < run.Progress.size(); ++i)
      ASSERT_EQ(run.Progress[i], std::make_pair(static_cast<int32_t>(i + 1), expected.Processed));
  }
}

}  // namespace
