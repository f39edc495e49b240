// What TTempTree's rows are made of, whatever system read the tree.
#include "tests/support/temptree.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace hvtest {

std::vector<std::string> ListingRows(std::vector<TListingEntry> entries) {
  // Sorting comes first, so that neither the rows nor the labels depend on the order in which the
  // system read the folders.
  std::sort(entries.begin(), entries.end(), [](const TListingEntry& a, const TListingEntry& b) { return a.Rel < b.Rel; });
  std::map<std::pair<uint64_t, uint64_t>, int> groups;  // identity -> label
  std::vector<std::string> rows;
  for (const TListingEntry& entry : entries) {
    std::ostringstream row;
    switch (entry.Kind) {
      case TListingEntry::TKind::Folder: row << entry.Rel << "/ dir"; break;
      case TListingEntry::TKind::Link: row << entry.Rel << " -> " << entry.Target; break;
      case TListingEntry::TKind::File: {
        // try_emplace leaves the label of a known identity as it is. The size is taken before the
        // insertion, so the first file gets 0 + 1 = G1, a second name of it G1 again, and the next
        // new file G2.
        const auto [group, added] = groups.try_emplace({entry.Identity.Volume, entry.Identity.Index},
                                                       static_cast<int>(groups.size()) + 1);
        row << entry.Rel << " " << entry.Links << " " << entry.Size << " G" << group->second;
        break;
      }
      case TListingEntry::TKind::Special: row << entry.Rel << " special"; break;
    }
    rows.push_back(row.str());
  }
  return rows;
}

}  // namespace hvtest
