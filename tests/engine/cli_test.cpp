// The command-line driver: its arguments, and whole runs of the hvsave binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cliargs.h"
#include "engine/programtexts.h"
#include "tests/support/btrfsvolume.h"
#include "tests/support/temptree.h"

namespace {

// Checks the command line at two levels: the parser and the path helper are called directly, and
// the built binary is run on temporary trees. The runs are judged by exit status, exact output and
// the tree's listing before and after. The refusal test counts on the default temporary folder not
// being btrfs, while the other two runs ask for a btrfs volume first.
TEST(CliArgs, ParsesTheCommandLine) {
  struct TCase {
    std::vector<const char*> Argv;
    bool Compress, Yes, Help;
    std::string Folder;
    bool Error;
  };
  // A bare -- ends the options, so the --yes after it becomes the folder and Yes stays false. An
  // error does not clear what was already parsed: given a and b, Folder is still a.
  const std::vector<TCase> cases = {
      {{"hvsave", "saves"}, false, false, false, "saves", false},
      {{"hvsave", "--compress", "--yes", "saves"}, true, true, false, "saves", false},
      {{"hvsave", "--", "--yes"}, false, false, false, "--yes", false},
      {{"hvsave", "--help"}, false, false, true, "", false},
      {{"hvsave"}, false, false, false, "", true},
      {{"hvsave", "--fast", "saves"}, false, false, false, "", true},
      {{"hvsave", "a", "b"}, false, false, false, "a", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Argv.size() > 1 ? c.Argv[1] : "(none)");
    const hv::TCliArgs args = hv::ParseCliArgs(static_cast<int>(c.Argv.size()), c.Argv.data());
    EXPECT_EQ(args.Compress, c.Compress);
    EXPECT_EQ(args.Yes, c.Yes);
    EXPECT_EQ(args.Help, c.Help);
    EXPECT_EQ(args.Folder, c.Folder);
    EXPECT_EQ(!args.Error.empty(), c.Error);
  }
}

TEST(CliArgs, RunPathAppendsOneSlashLikeTheWindow) {
  EXPECT_EQ(hv::RunPath("saves"), "saves/");
  EXPECT_EQ(hv::RunPath("/home/p/saves//"), "/home/p/saves/");
  // The root keeps its own slash and gets a second one, although surplus slashes after a folder
  // name collapse to one.
  EXPECT_EQ(hv::RunPath("/"), "//");
}

TEST(Cli, RefusesAnUnsuitableDriveAndTouchesNothing) {
  hvtest::TTempTree tree;  // the machine's own file system is not btrfs
  tree.Write("a", "same");
  tree.Write("b", "same");
  const auto listing = tree.Listing();
  std::string output;
  EXPECT_EQ(hvtest::RunProgram({HVSAVE_BINARY, "--yes", tree.Root()}, &output), 1);
  EXPECT_EQ(output,
            "The selected drive is not compatible with the features of this program.  Please select another one.\n");
  EXPECT_EQ(tree.Listing(), listing);
}

TEST(Cli, PrintsTheSixLineReport) {
  HV_REQUIRE_BTRFS();
  hvtest::TTempTree tree(hvtest::TBtrfsVolume::Shared().MountPoint());
  tree.Write("a", "");
  // Empty files hold the three sizes at 0.00 MB, so the whole text can be compared; the pair still
  // counts as 2 processed, 1 replaced, 1 unique.
  tree.Write("b", "");
  std::string output;
  ASSERT_EQ(hvtest::RunProgram({HVSAVE_BINARY, "--yes", tree.Root()}, &output), 0);
  EXPECT_EQ(output,
            "Original Size On Disk: 0.00 MB.\n"
            "Final Size On Disk: 0.00 MB.\n"
            "Saved Size On Disk: 0.00 MB.\n"
            "Total Files Processed: 2\n"
            "Duplicate Files Replaced: 1\n"
            "Unique Files: 1\n");
}

TEST(Cli, WithoutYesAnUnansweredQuestionChangesNothing) {
  HV_REQUIRE_BTRFS();
  hvtest::TTempTree tree(hvtest::TBtrfsVolume::Shared().MountPoint());
  tree.Write("a", "same");
  tree.Write("b", "same");
  const auto listing = tree.Listing();
  // Status 3 tells the unanswered question from a refused drive, which gives 1.
  EXPECT_EQ(hvtest::RunProgram({HVSAVE_BINARY, tree.Root()}), 3);
  EXPECT_EQ(tree.Listing(), listing);
}

}  // namespace
