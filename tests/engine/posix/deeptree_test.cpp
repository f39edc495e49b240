// A tree far deeper than the system's path limit: the walk, which goes down one level at
// a time from the folder above, meets every file of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "engine/treewalk.h"
#include "tests/support/temptree.h"

namespace {

TEST(DeepTree, AWalkTenThousandFoldersDeepMeetsEveryFile) {
  constexpr int kLevels = 10000;
  hvtest::TTempTree tree;
  int dir = ::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  for (int level = 0; level < kLevels; ++level) {
    char name[16];
    std::snprintf(name, sizeof name, "d%010d", level);
    const int file = ::openat(dir, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << level;
    ::close(file);
    ASSERT_EQ(::mkdirat(dir, name, 0755), 0) << level;
    const int below = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    dir = below;
    ASSERT_GE(dir, 0) << level;
  }
  ::close(dir);
  std::atomic<bool> stop{false};
  int met = 0;
  size_t deepest = 0;
  hv::TFolderTable folders;
  hv::WalkTree(
      tree.RunPath(), stop,
      [&](const hv::TWalkFolder& folder, const hv::TSearchRec&) {
        ++met;
        deepest = std::max(deepest, folder.Path->size());
      },
      &folders);
  EXPECT_EQ(met, kLevels);
  EXPECT_EQ(folders.Entries.size(), static_cast<size_t>(kLevels) + 1);
  EXPECT_EQ(deepest, tree.RunPath().size() + 12 * (kLevels - 1));
  // The fixture removes a tree by paths, which the system takes only so long: the levels
  // are cut into lengths it takes, each moved up below the root.
  const int root = ::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  int at = ::openat(root, "d0000000000", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 1; level < kLevels && at >= 0; ++level) {
    char name[16];
    std::snprintf(name, sizeof name, "d%010d", level);
    const std::string cut = "cut" + std::to_string(level);
    const bool moved = level % 200 == 0 && ::renameat(at, name, root, cut.c_str()) == 0;
    const int below = moved ? ::openat(root, cut.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    at = below;
  }
  if (at >= 0) ::close(at);
  ::close(root);
}

}  // namespace
