/*
 * Checks that the Windows version query reports an NT-based system.
 */
#include "engine/osversion.h"

#include <gtest/gtest.h>

namespace {

TEST(OsVersion, EveryWindowsThisRunsOnIsNtBased) { EXPECT_TRUE(hv::IsWinNT()); }

}  // namespace
