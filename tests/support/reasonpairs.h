#pragma once
#include <string>

#include "tests/support/temptree.h"

namespace hvtest {

// Pairs of a first file and its copy, each pair in a folder of its own, for a test that has
// each copy left alone for another reason: written in walk order, so that the first file
// is met first, and each pair of its own size and bytes, so that no two pairs are copies
// of one another.
class TReasonPairs {
public:
  explicit TReasonPairs(TTempTree& tree) : FTree(tree) {}

  // Writes folder's pair, the copy with copyMode; returns the copy's name within folder.
  std::string Write(const std::string& folder, unsigned copyMode = 0644) {
    const auto order = WalkOrder(FTree, folder, {folder + "-1", folder + "-2"});
    FSize += 10;
    const std::string bytes(static_cast<size_t>(FSize), static_cast<char>('a' + FSize % 26));
    FTree.Write(folder + "/" + order[0], bytes);
    FTree.Write(folder + "/" + order[1], bytes, copyMode);
    return order[1];
  }

private:
  TTempTree& FTree;
  int FSize = 1000;
};

}  // namespace hvtest
