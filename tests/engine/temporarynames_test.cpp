// The temporary names a replacement takes beside a copy.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/replacebylink.h"

namespace {

TEST(TemporaryNames, AreUniqueAndTellTheNameTheyWereMadeFor) {
  const std::string a = hv::MakeTemporaryName("save 1.sav"), b = hv::MakeTemporaryName("save 1.sav");
  EXPECT_NE(a, b);
  EXPECT_TRUE(hv::IsTemporaryName(a));
  EXPECT_TRUE(hv::TemporaryNameMadeFor(a, "save 1.sav"));
  EXPECT_FALSE(hv::TemporaryNameMadeFor(a, "save 2.sav"));
  EXPECT_LT(a.size(), 80u);
}

// Only the exact form is a temporary name: a name of the user's that starts and ends
// alike is not, nor are the untagged names of older runs.
TEST(TemporaryNames, OnlyTheExactFormIsOne) {
  const std::string made = hv::MakeTemporaryName("save 1.sav");
  const std::string run = made.substr(8, 16), tag = made.substr(made.size() - 20, 16);
  for (const auto& [name, ours] : std::vector<std::pair<std::string, bool>>{
           {made, true},
           {".hvsave-" + run + "-0-" + tag + ".tmp", true},
           {".hvsave-" + run + "-18446744073709551615-" + tag + ".tmp", true},
           {".hvsave-mybackup.tmp", false},
           {".hvsave-123-4.tmp", false},
           {".hvsave-" + run + "-" + tag + ".tmp", false},                  // no counter
           {".hvsave-" + run + "-007-" + tag + ".tmp", false},              // not as a counter is written
           {".hvsave-" + run + "-1x-" + tag + ".tmp", false},
           {".hvsave-" + run + "-1-" + tag.substr(1) + ".tmp", false},      // a short tag
           {".hvsave-" + run + "-1-" + tag + "0.tmp", false},               // a long one
           {".hvsave-" + std::string(16, 'G') + "-1-" + tag + ".tmp", false},
           {".hvsave-mybackup-1-" + tag + ".tmp", false},
           {"hvsave-" + run + "-1-" + tag + ".tmp", false},
           {".hvsave-" + run + "-1-" + tag + ".tmp.bak", false},
       }) {
    SCOPED_TRACE(name);
    EXPECT_EQ(hv::IsTemporaryName(name), ours);
    EXPECT_EQ(hv::TemporaryNameMadeFor(name, "save 1.sav"), ours);
    EXPECT_FALSE(hv::TemporaryNameMadeFor(name, "save 2.sav"));
  }
}

}  // namespace
