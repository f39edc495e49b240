// The command line of the hvsave binary: its version, its help, and an unknown option.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cli/cliargs.h"
#include "engine/runcheck.h"
#include "tests/cli/posix/hvsaverun.h"

namespace {

using hvtest::RunHvsave;
using hvtest::TRun;

// Runs the binary and compares its exit status and output with the texts the test gets from the
// program's own functions, so the two cannot drift apart.
TEST(Cli, VersionAndHelp) {
  const TRun version = RunHvsave({"--version"});
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out, hv::VersionText());
  EXPECT_EQ(version.Out, std::string("hvsave ") + HV_VERSION + "\n");
  EXPECT_EQ(std::string(HV_VERSION).find_first_not_of("0123456789."), std::string::npos) << HV_VERSION;
  // The name before the number holds no dot, so two dots mean three parts, as in 1.2.3.
  EXPECT_EQ(std::count(version.Out.begin(), version.Out.end(), '.'), 2) << version.Out;

  const TRun help = RunHvsave({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out, hv::UsageText());
  for (const char* option : {"--compress", "--yes", "--verbose", "--help", "--version", "left: REASON: PATH", "\\xHH"})
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  // The line break and spaces tie each status to the start of its own help line; a digit elsewhere
  // does not count.
  for (int status = 0; status <= 6; ++status)
    EXPECT_NE(help.Out.find("\n  " + std::to_string(status) + "  "), std::string::npos) << status;

  // A folder is given too, so only the option is wrong.
  const TRun unknown = RunHvsave({"--fast", "saves"});
  EXPECT_EQ(unknown.Status, hv::kExitUsage);
  EXPECT_EQ(unknown.Out, "");
  EXPECT_EQ(unknown.Err, std::string("hvsave: unknown option '--fast'\n") + hv::UsageText());
}

}  // namespace
