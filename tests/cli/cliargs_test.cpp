// The command-line driver's arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cliargs.h"

namespace {

TEST(CliArgs, ParsesTheCommandLine) {
  struct TCase {
    std::vector<const char*> Argv;
    bool Compress, Yes, Verbose, Help, Version;
    std::string Folder;
    // Whether an error text is expected; its wording is not compared.
    bool Error;
  };
  // After "--" even "--yes" is a folder. A missing folder is an error that keeps the flags already
  // read, but "--help" and "--version" need none. A second folder leaves the first in place,
  // whereas the unknown "--fast" leaves Folder empty although "saves" follows it.
  const std::vector<TCase> cases = {
      {{"hvsave", "saves"}, false, false, false, false, false, "saves", false},
      {{"hvsave", "--compress", "--yes", "saves"}, true, true, false, false, false, "saves", false},
      {{"hvsave", "--verbose", "saves"}, false, false, true, false, false, "saves", false},
      {{"hvsave", "--", "--yes"}, false, false, false, false, false, "--yes", false},
      {{"hvsave", "--help"}, false, false, false, true, false, "", false},
      {{"hvsave", "--version"}, false, false, false, false, true, "", false},
      {{"hvsave"}, false, false, false, false, false, "", true},
      {{"hvsave", "--verbose"}, false, false, true, false, false, "", true},
      {{"hvsave", "--fast", "saves"}, false, false, false, false, false, "", true},
      {{"hvsave", "a", "b"}, false, false, false, false, false, "a", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Argv.size() > 1 ? c.Argv[1] : "(none)");
    // Unlike main's, this array has no null pointer after its last entry, so the parser must stop
    // at the count.
    const hv::TCliArgs args = hv::ParseCliArgs(static_cast<int>(c.Argv.size()), c.Argv.data());
    EXPECT_EQ(args.Compress, c.Compress);
    EXPECT_EQ(args.Yes, c.Yes);
    EXPECT_EQ(args.Verbose, c.Verbose);
    EXPECT_EQ(args.Help, c.Help);
    EXPECT_EQ(args.Version, c.Version);
    EXPECT_EQ(args.Folder, c.Folder);
    EXPECT_EQ(!args.Error.empty(), c.Error);
  }
}

}  // namespace
