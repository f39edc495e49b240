/*
 * Checks that an error message joins the caller's words with the system's text, or with the code
 * when there is none.
 */
#include "platform/win32/lasterror.h"

#include <gtest/gtest.h>
#include "platform/win32/windowsapi.h"

namespace {

TEST(LastError, TheSystemsTextFollowsWhatFailedOnOneLine) {
  const std::string message = hv::LastErrorMessage("open save.dat", ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(message.rfind("open save.dat: ", 0), 0u);
  EXPECT_GT(message.size(), std::string("open save.dat: ").size());
  EXPECT_EQ(message.find('\n'), std::string::npos);
  EXPECT_NE(message.back(), ' ');
}

TEST(LastError, ACodeWithoutTextIsGivenByNumber) {
  // 0x2FFFFFFF is 805306367 in decimal.
  EXPECT_EQ(hv::LastErrorMessage("link", 0x2FFFFFFFu), "link: error 805306367");
}

}  // namespace
