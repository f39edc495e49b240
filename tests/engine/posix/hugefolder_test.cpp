// The passes over a folder of more entries than the walk looks at in one part: copies and
// their firsts in different parts, linked as in a small folder.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/treewalk.h"
#include "platform/findfile.h"
#include "tests/support/recordingrun.h"
#include "tests/support/temptree.h"
#include "tests/support/testbytes.h"

namespace {

using hvtest::TTempTree;

constexpr int kFiles = 2 * static_cast<int>(hv::kListingPart) + 500;  // three parts

std::vector<std::string> ListedNames(const std::string& path) {
  hv::TDirHandle dir = hv::OpenFolder(path);
  std::vector<hv::TSearchRec> entries;
  EXPECT_TRUE(dir.Valid() && hv::ListFolder(dir.Get(), entries)) << path;
  std::vector<std::string> names;
  for (const hv::TSearchRec& e : entries)
    if (hv::IsWalkedFile(e)) names.push_back(e.Name);
  return names;
}

// Copies in every part, of firsts in every part: each linked to the first met, whichever
// part either lies in; a dry run says the same.
TEST(HugeFolder, CopiesAcrossTheParts) {
  TTempTree tree;
  constexpr int kContents = 300;
  for (int i = 0; i < kFiles; ++i) tree.Write("f" + std::to_string(i), hvtest::Bytes(100, i % kContents));
  const auto dry = hvtest::RecordDryRun(tree.RunPath());
  EXPECT_EQ(dry.DuplicatesReplaced, kFiles - kContents);
  const auto run = hvtest::RecordRun(tree.RunPath());
  EXPECT_EQ(run.DuplicatesReplaced, kFiles - kContents);
  std::map<int, hvtest::TFileKey> firstOf;
  for (const std::string& name : ListedNames(tree.Root())) {
    const int content = std::stoi(name.substr(1)) % kContents;
    const hvtest::TFileKey key = tree.Identity(name);
    const auto [at, added] = firstOf.emplace(content, key);
    if (!added) EXPECT_EQ(key, at->second) << name;
  }
  EXPECT_EQ(firstOf.size(), static_cast<size_t>(kContents));
}

}  // namespace
