// The driver's body on every system, with the console replaced by captured text: how its
// progress line is cleared before a line of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/escapedpath.h"
#include "cli/hvsavedriver.h"
#include "tests/support/temptree.h"

namespace {

TEST(HvSaveDriver, ClearsTheProgressLineWithTheControlOrWithSpaces) {
  hvtest::TTempTree tree;
  tree.Write("a/save", "the same bytes");
  tree.Write("b/save", "the same bytes");
  for (const bool controls : {true, false}) {
    SCOPED_TRACE(controls ? "erase-line control" : "no line controls");
    std::string err;
    hv::TDriverIo io;
    io.Out = [](const std::string&) {};
    io.Err = [&](const std::string& text) { err += text; };
    io.ReadLine = [](std::string&) { return false; };
    io.ShowProgress = true;
    io.LineControls = controls;
    const int status = hv::RunHvSave({"hvsave", "--dry-run", "--verbose", tree.Root()},
                                     [](const std::string&) { return true; }, io);
    ASSERT_EQ(status, 0) << err;
    const size_t line = err.find("would link: ");
    ASSERT_NE(line, std::string::npos) << err;
    // The last progress text drawn before the line, and what cleared it.
    const std::string before = err.substr(0, line);
    const size_t progress = before.rfind(" files (");
    ASSERT_NE(progress, std::string::npos) << err;
    const size_t start = before.rfind('\r', progress);
    const size_t end = before.find('\r', progress);
    ASSERT_NE(end, std::string::npos) << err;
    const std::string shown = before.substr(start + 1, end - start - 1);
    const std::string clearing = before.substr(end);
    if (controls) {
      EXPECT_EQ(clearing, "\r\033[K");
    } else {
      EXPECT_EQ(clearing, "\r" + std::string(shown.size(), ' ') + "\r");
      EXPECT_EQ(err.find('\033'), std::string::npos) << err;
    }
  }
}

// Asked, the driver plans first: its question names the folder and tells what the plan
// found, "no" leaves the tree as it was, and "yes" does what the dry run foretells.
TEST(HvSaveDriver, AsksWithWhatThePlanFoundAndAppliesItOnYes) {
  const auto anyVolume = [](const std::string&) { return true; };
  hvtest::TTempTree tree;
  tree.Write("a/save", std::string(3000, 's'));
  tree.Write("b/save", std::string(3000, 's'));
  tree.Write("c/save", std::string(3000, 's'));
  tree.Write("c/own", "bytes of its own");
  const auto listing = tree.Listing();
  struct TAnswered {
    int Status;
    std::string Out, Err;
  };
  const auto run = [&](std::vector<std::string> args, const std::string& answer) {
    TAnswered answered;
    hv::TDriverIo io;
    io.Out = [&](const std::string& text) { answered.Out += text; };
    io.Err = [&](const std::string& text) { answered.Err += text; };
    io.ReadLine = [&](std::string& line) {
      line = answer;
      return !answer.empty();
    };
    args.insert(args.begin(), "hvsave");
    answered.Status = hv::RunHvSave(args, anyVolume, io);
    return answered;
  };
  const std::string question = "Folder: '" + hv::EscapedPath(tree.Root()) + "'\n2 of 4 files are copies of others; about ";
  const TAnswered no = run({tree.Root()}, "n");
  EXPECT_EQ(no.Status, hv::kExitNotConfirmed);
  EXPECT_EQ(tree.Listing(), listing);
  EXPECT_TRUE(no.Err.starts_with(question)) << no.Err;
  EXPECT_NE(no.Err.find(" MB will be freed.\n"), std::string::npos) << no.Err;
  EXPECT_EQ(no.Out, "");

  const TAnswered dry = run({"--dry-run", "--verbose", tree.Root()}, "");
  EXPECT_EQ(dry.Status, 0) << dry.Err;
  EXPECT_EQ(tree.Listing(), listing);
  size_t wouldLink = 0;
  for (size_t at = 0; (at = dry.Err.find("would link: ", at)) != std::string::npos; ++at) ++wouldLink;
  EXPECT_EQ(wouldLink, 2u) << dry.Err;

  const TAnswered yes = run({tree.Root()}, "y");
  EXPECT_EQ(yes.Status, 0) << yes.Err;
  // The six lines (a note on the drive's free space may follow, moved by whatever else
  // writes to the drive meanwhile).
  const auto sixLines = [](const std::string& out) {
    size_t end = 0;
    for (int i = 0; i < 6 && end != std::string::npos; ++i) end = out.find('\n', end == 0 ? 0 : end + 1);
    return out.substr(0, end);
  };
  EXPECT_EQ(sixLines(yes.Out), sixLines(dry.Out));
  EXPECT_NE(yes.Out.find("Duplicate Files Replaced: 2\n"), std::string::npos) << yes.Out;
  EXPECT_EQ(tree.Links("a/save"), 3u);
  EXPECT_EQ(tree.Links("c/own"), 1u);
}

}  // namespace
