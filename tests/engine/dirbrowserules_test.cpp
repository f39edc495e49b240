// The folder dialog's toolkit-free rules, which both dialogs follow.
#include "engine/dirbrowserules.h"

#include <gtest/gtest.h>

namespace {

using hv::TBDirFlag;

TEST(DirBrowseRules, UserFlagAndBooleansMakeTheFlags) {
  struct TRow {
    TBDirFlag UserFlag;
    bool StatusMsg, NewStyle, BelowDomain, FSAncestors;
    uint32_t Flags;
  };
  // Each boolean adds one bit to the user flag's own: 0x0004 for StatusMsg, 0x0040 for NewStyle,
  // 0x0002 for BelowDomain and 0x0008 for FSAncestors. The last row sets all four at once: 0x4000
  // + 0x004E = 0x404E.
  const TRow rows[] = {
      {TBDirFlag::bifBrowseFolders, false, false, false, false, 0x0001},
      {TBDirFlag::bifBrowseFiles, false, false, false, false, 0x4000},
      {TBDirFlag::bifBrowseComputer, false, false, false, false, 0x1000},
      {TBDirFlag::bifBrowsePrinter, false, false, false, false, 0x2000},
      {TBDirFlag::bifBrowseFolders, true, false, false, false, 0x0005},
      {TBDirFlag::bifBrowseFolders, false, true, false, false, 0x0041},
      {TBDirFlag::bifBrowseFolders, false, false, true, false, 0x0003},
      {TBDirFlag::bifBrowseFolders, false, false, false, true, 0x0009},
      {TBDirFlag::bifBrowseFiles, true, true, true, true, 0x404E},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Flags);
    EXPECT_EQ(hv::BrowseFlags(row.UserFlag, row.StatusMsg, row.NewStyle, row.BelowDomain, row.FSAncestors),
              row.Flags);
  }
}

TEST(DirBrowseRules, CentringHalvesEachSizeOnItsOwn) {
  struct TRow {
    int ScreenW, ScreenH, WinW, WinH;
    hv::TScreenPoint At;
  };
  // Each half is rounded down before the subtraction, so odd sizes matter: 1024 / 2 - 301 / 2 =
  // 512 - 150 = 362. A window larger than the screen keeps its negative origin, 400 - 500 = -100,
  // and is not moved to 0.
  const TRow rows[] = {
      {1024, 768, 340, 400, {342, 184}},
      {1024, 768, 301, 401, {362, 184}},   // (1024 - 301) div 2 would be 361
      {1025, 769, 303, 403, {361, 183}},
      {800, 600, 1001, 701, {-100, -50}},  // larger than the screen
      {0, 0, 3, 5, {-1, -2}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.WinW) + "x" + std::to_string(row.WinH));
    EXPECT_EQ(hv::CenteredOrigin(row.ScreenW, row.ScreenH, row.WinW, row.WinH), row.At);
  }
}

TEST(DirBrowseRules, PathNamesAreCutTo255UnitsOfTheirOwnKind) {
  const std::string bytes(300, 'b');
  EXPECT_EQ(hv::CutPathName(bytes), bytes.substr(0, 255));
  EXPECT_EQ(hv::CutPathName(std::string("/short")), "/short");
  // One unit past the limit, so exactly one is cut. The character takes two bytes in UTF-8, so a
  // limit counted in such bytes would cut well before 255 units.
  const std::wstring units(256, L'\u00e9');
  EXPECT_EQ(hv::CutPathName(units), units.substr(0, 255));
  EXPECT_EQ(hv::CutPathName(std::wstring(L"C:\\short")), L"C:\\short");
  // 28 start flags, ciNone to ciCommonProgramFiles.
  EXPECT_EQ(hv::kStartFlagCount, 28);
}

}  // namespace
