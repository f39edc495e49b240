// The report's lines after its six: a full drive, and what the drive freed when that is
// clearly less than the report saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/reportformat.h"
#include "engine/windowlayout.h"

namespace {

constexpr int64_t kMiB = 1 << 20;

TEST(ReportNotes, WhatTheDriveFreedIsToldOnlyWhenClearlyLessThanSaved) {
  struct TCase {
    int64_t Saved;
    std::optional<int64_t> Freed;
    bool Told;
  };
  for (const TCase c : {
           TCase{64 * kMiB, 0, true},                   // a snapshot holds it all
           TCase{64 * kMiB, 64 * kMiB, false},          // freed what it saved
           TCase{64 * kMiB, 70 * kMiB, false},          // freed more (metadata, other programs)
           TCase{100 * kMiB, 90 * kMiB, false},         // 90%: not clearly less
           TCase{100 * kMiB, 90 * kMiB - 1, true},      // just under 90%, 10 MiB apart
           TCase{5 * kMiB / 2, 1 * kMiB, true},         // 40%, 1.5 MiB apart
           TCase{kMiB + kMiB / 2, kMiB / 2 + 1, false},  // a third, but not more than 1 MiB apart
           TCase{kMiB + kMiB / 2, kMiB / 2 - 1, true},  // a third, just more than 1 MiB apart
           TCase{64 * kMiB, -3 * kMiB, true},           // the drive filled meanwhile: told as 0
           TCase{kMiB / 2, -3 * kMiB, false},           // ... but less than the margin saved
           TCase{64 * kMiB, std::nullopt, false},       // not known (a dry run, Windows)
           TCase{0, 0, false},                          // nothing saved
       }) {
    SCOPED_TRACE(std::to_string(c.Saved) + " saved, " + (c.Freed ? std::to_string(*c.Freed) : "unknown") + " freed");
    hv::TReportNotes notes;
    notes.Saved = c.Saved;
    notes.DriveFreed = c.Freed;
    const std::vector<std::string> lines = hv::ReportNoteLines(notes, ',');
    ASSERT_EQ(lines.size(), c.Told ? 1u : 0u);
    if (c.Told) {
      EXPECT_EQ(lines[0], "The drive freed only " + hv::FormatMB(std::max<int64_t>(0, *c.Freed), ',') +
                              " MB: names outside the folder, snapshots or clones still hold the rest.");
    }
  }
}

TEST(ReportNotes, AFullDriveComesFirst) {
  hv::TReportNotes notes;
  notes.DriveFull = true;
  notes.Saved = 10 * kMiB;
  notes.DriveFreed = 0;
  EXPECT_EQ(hv::ReportNoteLines(notes, '.'),
            (std::vector<std::string>{"The drive is full: the run stopped early.",
                                      "The drive freed only 0.00 MB: names outside the folder, snapshots or clones "
                                      "still hold the rest."}));
  notes.DriveFreed.reset();
  EXPECT_EQ(hv::ReportNoteLines(notes, '.'), (std::vector<std::string>{"The drive is full: the run stopped early."}));
}

// The windows fit their font to kWidestSizeLine and kWidestCountLine: no report at the
// extremes of its values has a longer size line (the first three) or count line (the
// last three), and the widest are reports' own lines.
TEST(ReportLines, NoneIsLongerThanTheWidestLinesTheWindowsFitTheirFontTo) {
  using TSize = std::numeric_limits<int64_t>;
  using TCount = std::numeric_limits<int32_t>;
  const int64_t sizes[] = {TSize::min(), TSize::min() / 2, -1, 0, TSize::max() / 2, TSize::max()};
  const int32_t counts[] = {TCount::min(), -1, 0, TCount::max()};
  bool sizeLineMet = false;
  bool countLineMet = false;
  for (const int64_t original : sizes)
    for (const int64_t final : sizes) {
      // What a run saves is the difference of two sizes, which the run keeps in range.
      if ((final < 0 && original > TSize::max() + final) || (final > 0 && original < TSize::min() + final)) continue;
      for (const int32_t total : counts)
        for (const int32_t replaced : counts) {
          const std::vector<std::string> lines = hv::ReportLines(original, final, total, replaced, '.');
          ASSERT_EQ(lines.size(), static_cast<size_t>(hv::kReportLines));
          for (size_t i = 0; i < lines.size(); ++i) {
            const char* widest = i < 3 ? hv::kWidestSizeLine : hv::kWidestCountLine;
            SCOPED_TRACE(lines[i]);
            EXPECT_LE(lines[i].size(), std::strlen(widest));
            (i < 3 ? sizeLineMet : countLineMet) |= lines[i] == widest;
          }
        }
    }
  EXPECT_TRUE(sizeLineMet);
  EXPECT_TRUE(countLineMet);
}

}  // namespace
