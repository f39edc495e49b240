// The optimizer against the plainest form of its rules, over randomized trees: the same
// names must end up linked the same way, with the same counts and sizes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/measurepass.h"
#include "tests/support/recordingrun.h"
#include "tests/support/referencepass.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::TTempTree;

// Writes the same random tree into each of the given trees: a few contents of a few
// sizes (block boundaries among them), near-copies differing in one byte, empty files,
// "Current" folders, read-only files and existing hard links.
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
    const unsigned kind = random() % 10;
    if (kind == 0 && !written.empty()) {
      const std::string& target = written[random() % written.size()];
      for (TTempTree* tree : trees) tree->HardLink(target, rel);
    } else {
      const std::string& bytes = pool[random() % pool.size()];
      const unsigned mode = kind == 1 ? 0444 : 0644;
      for (TTempTree* tree : trees) tree->Write(rel, bytes, mode);
    }
    written.push_back(rel);
  }
}

TEST(AgainstReference, RandomTreesEndUpTheSame) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    TTempTree fast, reference;
    MakeRandomTree(seed, {&fast, &reference});
    ASSERT_EQ(fast.Listing(), reference.Listing());
    const auto contents = fast.Contents();
    const hvtest::TRunRecord run = hvtest::RecordRun(fast.RunPath());
    const hvtest::TReferenceResult expected = hvtest::ReferenceReplace(reference.RunPath());
    int32_t referenceFiles = 0;
    std::atomic<bool> stop{false};
    const int64_t referenceSize = hv::MeasureSizeOnDisk(reference.RunPath(), referenceFiles, stop);
    EXPECT_EQ(fast.Listing(), reference.Listing());
    EXPECT_EQ(fast.Contents(), contents);
    EXPECT_EQ(run.DuplicatesReplaced, expected.Replaced);
    EXPECT_EQ(static_cast<int32_t>(run.Progress.size()), expected.Processed);
    EXPECT_EQ(run.TotalFileCount, referenceFiles);
    EXPECT_EQ(run.FinalSize, referenceSize);
    for (size_t i = 0; i < run.Progress.size(); ++i)
      ASSERT_EQ(run.Progress[i], std::make_pair(static_cast<int32_t>(i + 1), expected.Processed));
  }
}

}  // namespace
