// The temporary names a replacement takes beside a copy.
#include <gtest/gtest.h>

#include <string>

#include "engine/replacebylink.h"

namespace {

TEST(TemporaryNames, AreUniqueAndTellTheNameTheyWereMadeFor) {
  const std::string a = hv::MakeTemporaryName("save 1.sav"), b = hv::MakeTemporaryName("save 1.sav");
  EXPECT_NE(a, b);
  EXPECT_TRUE(hv::IsTemporaryName(a));
  EXPECT_TRUE(hv::TemporaryNameMadeFor(a, "save 1.sav"));
  EXPECT_FALSE(hv::TemporaryNameMadeFor(a, "save 2.sav"));
  EXPECT_FALSE(hv::TemporaryNameMadeFor(".hvsave-123-4.tmp", "save 1.sav"));
  EXPECT_TRUE(hv::IsTemporaryName(".hvsave-123-4.tmp"));
  EXPECT_FALSE(hv::IsTemporaryName("hvsave-1.tmp"));
  EXPECT_LT(a.size(), 80u);
}

}  // namespace
