// The plan a window shows before it asks: what THVSaveGameOpt::Plan holds equals what the
// driver's dry run reports on the same tree, it changes nothing, and Optimize right after
// it on the same folder does what it foretold.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cli/hvsavedriver.h"
#include "engine/reportformat.h"
#include "tests/support/recordingrun.h"
#include "tests/support/temptree.h"
#include "tests/support/testbytes.h"

namespace {

using hvtest::Bytes;
using hvtest::TTempTree;

struct TPlanCase {
  const char* Name;
  std::function<void(TTempTree&)> Fill;
};

void Saves(TTempTree& tree) {
  tree.Write("slot1/save.dat", Bytes(40000, 1));
  tree.Write("slot2/save.dat", Bytes(40000, 1));
  tree.Write("slot3/save.dat", Bytes(40000, 1));
  tree.Write("slot1/thumb.png", Bytes(3000, 2));
  tree.Write("slot2/thumb.png", Bytes(3000, 2));
  tree.Write("slot3/thumb.png", Bytes(3000, 3));
  tree.Write("empty1", "");
  tree.Write("empty2", "");
  // Names that already share their file with their first: counted apart.
  tree.Write("shared/a", Bytes(20000, 4));
  tree.HardLink("shared/a", "shared/b");
  tree.HardLink("shared/a", "shared/c");
  tree.Write("Current/save.dat", Bytes(40000, 1));
}

const std::vector<TPlanCase> kCases = {
    {"an empty folder", [](TTempTree&) {}},
    {"no copies", [](TTempTree& t) {
       t.Write("a", Bytes(5000, 1));
       t.Write("s/b", Bytes(5000, 2));
     }},
    {"copies, links and a left-out folder", Saves},
};

// The driver's dry run on the tree: its report lines and how many links it would make.
void DryRunOfDriver(const TTempTree& tree, std::vector<std::string>& report, size_t& wouldLink) {
  std::string out, err;
  hv::TDriverIo io;
  io.Out = [&](const std::string& text) { out += text; };
  io.Err = [&](const std::string& text) { err += text; };
  io.ReadLine = [](std::string&) { return false; };
  ASSERT_EQ(hv::RunHvSave({"hvsave", "--dry-run", "--verbose", tree.Root()}, [](const std::string&) { return true; },
                          io),
            0)
      << err;
  report.clear();
  for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    report.push_back(out.substr(start, end - start));
  wouldLink = 0;
  for (size_t at = 0; (at = err.find("would link: ", at)) != std::string::npos; ++at) ++wouldLink;
}

TEST(Plan, HoldsWhatTheDryRunReportsAndOptimizeThenDoesIt) {
  for (const TPlanCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    TTempTree planned, plain;
    c.Fill(planned);
    c.Fill(plain);
    const auto before = planned.Listing();

    std::vector<std::string> dryReport;
    size_t dryLinks = 0;
    DryRunOfDriver(planned, dryReport, dryLinks);
    ASSERT_GE(dryReport.size(), 6u);

    const hvtest::TPlanRecord alone = hvtest::RecordPlan(planned.RunPath(), false, false);
    EXPECT_EQ(alone.Planned, 1);
    EXPECT_EQ(planned.Listing(), before) << "a plan changes nothing";
    const hv::TPlanSummary& s = alone.Summary;
    EXPECT_EQ(dryReport[2], "Saved Size On Disk: " + hv::FormatMB(s.BytesFreed, '.') + " MB.");
    EXPECT_EQ(dryReport[3], "Total Files Processed: " + std::to_string(s.Files));
    EXPECT_EQ(dryReport[4], "Duplicate Files Replaced: " + std::to_string(s.Copies + s.AlreadyShared));
    EXPECT_EQ(static_cast<int64_t>(dryLinks), s.Copies);
    const std::pair<int32_t, int32_t> last(static_cast<int32_t>(s.Files), static_cast<int32_t>(s.Files));
    if (!alone.Progress.empty()) {
      EXPECT_EQ(alone.Progress.back(), last);
    }

    const hvtest::TPlanRecord applied = hvtest::RecordPlan(planned.RunPath(), false, true);
    EXPECT_EQ(applied.Run.Completions, 1);
    const std::vector<std::string> six(applied.Run.Report.begin(), applied.Run.Report.begin() + 6);
    EXPECT_EQ(six, std::vector<std::string>(dryReport.begin(), dryReport.begin() + 6));
    // Applied, the plan leaves the tree as a run without one does.
    hvtest::RecordRun(plain.RunPath());
    EXPECT_EQ(planned.Listing(), plain.Listing());
  }
}

TEST(Plan, CountsNamesAlreadySharedApartFromCopies) {
  TTempTree tree;
  Saves(tree);
  const hv::TPlanSummary s = hvtest::RecordPlan(tree.RunPath(), false, false).Summary;
  EXPECT_EQ(s.Files, 11);
  EXPECT_EQ(s.Copies, 4);  // two saves, a thumbnail, an empty file
  EXPECT_EQ(s.AlreadyShared, 2);
  EXPECT_EQ(s.BytesFreed, tree.Size("slot2/save.dat") + tree.Size("slot3/save.dat") + tree.Size("slot2/thumb.png"));
}

}  // namespace
