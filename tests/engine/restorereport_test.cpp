// The restore's texts: sizes grouped by thousands with the locale's separators, the space
// refusal and the report lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/restorereport.h"

namespace {

// Compares the restore's texts in full with sizes built from this constant, which is 64 bits wide
// so that large products do not overflow. The tests go from the bare number format to the
// sentences and report lines that contain sizes.
constexpr int64_t kMiB = 1 << 20;

TEST(RestoreReport, GroupsTheWholePartByThousands) {
  struct TCase {
    int64_t Bytes;
    char Separator;
    const char* Text;
  };
  // The argument is the decimal separator, and the grouping mark is the other of the two: with ','
  // 1204.5 MB reads 1.204,50. The last row keeps its minus sign although its whole part is 0.
  for (const TCase& c : {TCase{0, '.', "0.00"}, TCase{999 * kMiB + kMiB / 2, '.', "999.50"},
                         TCase{1000 * kMiB, '.', "1,000.00"}, TCase{1204 * kMiB + kMiB / 2, ',', "1.204,50"},
                         TCase{int64_t{1234567} * kMiB, '.', "1,234,567.00"}, TCase{-1000 * kMiB, '.', "-1,000.00"},
                         TCase{-kMiB / 4, '.', "-0.25"}}) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(hv::FormatGroupedMB(c.Bytes, c.Separator), c.Text);
  }
}

TEST(RestoreReport, TheSpaceRefusalNamesBothSizes) {
  EXPECT_EQ(hv::RestoreSpaceText(1204 * kMiB + kMiB / 2, 310 * kMiB + kMiB / 4, '.'),
            "Restoring needs about 1,204.50 MB of free space; this drive has 310.25 MB free.");
}

TEST(RestoreReport, ReportLinesAndTheFullDriveLine) {
  // Splitting names adds data, so the final size is the larger one here. 3 * kMiB / 2 is 1572864
  // bytes, shown as 1,50.
  hv::TRestoreReport report;
  report.OriginalSize = 3 * kMiB / 2;
  report.FinalSize = 4 * kMiB;
  report.TotalFileCount = 12;
  report.NamesSplit = 5;
  report.Uncompressed = 2;
  const std::vector<std::string> lines = {"Original Size On Disk: 1,50 MB.", "Final Size On Disk: 4,00 MB.",
                                          "Total Files Processed: 12", "Names Given A File Of Their Own: 5",
                                          "Files Uncompressed: 2"};
  EXPECT_EQ(hv::RestoreReportLines(report, ','), lines);
  report.DriveFull = true;
  // A full drive changes none of the five lines; its own line comes after them.
  std::vector<std::string> full = lines;
  full.push_back("The drive is full: the restore stopped early.");
  EXPECT_EQ(hv::RestoreReportLines(report, ','), full);
}

TEST(RestoreReport, TheWarningSaysWhatWillHappen) {
  EXPECT_EQ(hv::RestoreWarningText(3, 1, 12 * kMiB, 100 * kMiB, false, '.'),
            "This will give every file in this folder and all subfolders that shares its data with another file a "
            "copy of its own, and switch compression off.\n3 names get a file of their own, 1 file is uncompressed; "
            "this needs about 12.00 MB of free space; this drive has 100.00 MB free.\nDo you wish to continue?");
  // With no file to uncompress, the flag set and the free space unknown, the text drops both
  // compression clauses and the drive's free space. One name also turns the verb and pronoun
  // singular.
  EXPECT_EQ(hv::RestoreWarningText(1, 0, kMiB, std::nullopt, true, '.'),
            "This will give every file in this folder and all subfolders that shares its data with another file a "
            "copy of its own.\n1 name gets a file of its own; this needs about 1.00 MB of free space.\n"
            "Do you wish to continue?");
}

}  // namespace
