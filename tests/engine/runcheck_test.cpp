// The checks before a run, on every system: real folders for the refusals a folder shows
// on demand, a volume check that answers as told, and each refusal's texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/programtexts.h"
#include "engine/runcheck.h"
#include "platform/console.h"
#include "platform/folderaccess.h"
#include "tests/support/temptree.h"

namespace {

using hv::TRunRefusal;

TEST(RunCheck, EachFolderAndDriveGivesItsRefusalAndExitStatus) {
  hvtest::TTempTree tree;
  tree.Write("saves/slot1", "bytes");
  tree.Write("afile", "bytes");
  struct TRow {
    const char* What;
    std::string Folder;
    hv::TDriveCheck Drive;
    TRunRefusal Refusal;
    int ExitStatus;
    bool ErrorGiven;
    bool DriveAsked;
  };
  const TRow rows[] = {
      {"a changeable folder on a suitable drive", tree.Path("saves"), {true}, TRunRefusal::None, hv::kExitDone, false, true},
      {"a folder that is gone", tree.Path("gone"), {true}, TRunRefusal::FolderMissing, hv::kExitFolder, true, false},
      {"a file", tree.Path("afile"), {true}, TRunRefusal::NotAFolder, hv::kExitFolder, false, false},
      {"a drive that cannot be told", tree.Path("saves"), {false, EIO}, TRunRefusal::DriveUnchecked, hv::kExitFolder, true,
       true},
      {"an unsuitable drive", tree.Path("saves"), {false}, TRunRefusal::DriveUnsuitable, hv::kExitDrive, false, true},
      // The folder is told first: one that cannot be reached fails the drive for that alone.
      {"a folder that is gone on an unsuitable drive", tree.Path("gone"), {false}, TRunRefusal::FolderMissing,
       hv::kExitFolder, true, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    std::vector<std::string> asked;
    const hv::TRunCheck check = hv::CheckRun(row.Folder, {}, [&](const std::string& path) {
      asked.push_back(path);
      return row.Drive;
    });
    EXPECT_EQ(check.Refusal, row.Refusal);
    EXPECT_EQ(check.MayRun(), row.Refusal == TRunRefusal::None);
    EXPECT_EQ(check.ExitStatus, row.ExitStatus);
    EXPECT_EQ(check.Error != 0, row.ErrorGiven);
    if (row.Refusal == TRunRefusal::DriveUnchecked) {
      EXPECT_EQ(check.Error, EIO);
    }
    // The drive is asked about the path the run takes.
    EXPECT_EQ(asked, row.DriveAsked ? std::vector<std::string>{hv::RunPath(row.Folder)} : std::vector<std::string>{});
    EXPECT_TRUE(check.Notes.empty());
  }
}

TEST(RunCheck, ADryRunWithCompressionIsToldThatItEstimatesNone) {
  hvtest::TTempTree tree;
  const hv::TRunCheck check = hv::CheckRun(tree.Root(), {true, true}, [](const std::string&) { return hv::TDriveCheck(true); });
  ASSERT_TRUE(check.MayRun());
  EXPECT_EQ(check.Notes, std::vector<std::string>{hv::kDryRunCompressionNote});
}

// Each refusal as the windows and the driver say it: the same cause, each in its own words.
TEST(RunCheck, EachRefusalHasTheWindowsTextAndTheDriversText) {
  const std::string shown = "/the/saves";
  const std::string noPermission =
      std::string(hv::kNoPermissionMessage) + (hv::SystemGuardsFolders() ? std::string("\n") + hv::kGuardedFolderNote : "");
  // A window's reason ends with one full stop, whether the system's own text has one or not.
  const auto stopped = [](std::string text) { return text.back() == '.' ? text : text + "."; };
  const std::string missing = hv::SystemErrorText(ENOENT);
  const std::string denied = hv::SystemErrorText(EACCES);
  const std::string io = hv::SystemErrorText(EIO);
  struct TRow {
    TRunRefusal Refusal;
    int Error;
    std::string Window;
    std::string Driver;
  };
  const TRow rows[] = {
      {TRunRefusal::FolderMissing, ENOENT, stopped("The selected folder cannot be reached: " + missing),
       "hvsave: cannot reach '/the/saves': " + missing + "\n"},
      {TRunRefusal::NotAFolder, 0, "The selected item is not a folder.", "hvsave: '/the/saves' is not a folder\n"},
      {TRunRefusal::FolderUnreadable, EACCES, stopped("The files in the selected folder cannot be read: " + denied),
       "hvsave: cannot read the folder '/the/saves': " + denied + "\n"},
      {TRunRefusal::NoPermission, EACCES, noPermission, noPermission + "\n"},
      {TRunRefusal::DriveUnchecked, EIO, stopped("The drive of the selected folder cannot be checked: " + io),
       "hvsave: cannot check the drive of '/the/saves': the mount table cannot be read: " + io + "\n"},
      {TRunRefusal::DriveUnsuitable, 0, hv::kDriveMessage, std::string(hv::kDriveMessage) + "\n"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.Refusal));
    hv::TRunCheck check;
    check.Refusal = row.Refusal;
    check.Error = row.Error;
    EXPECT_EQ(hv::WindowRefusalText(check), row.Window);
    EXPECT_EQ(hv::DriverRefusalText(check, shown), row.Driver);
  }
  EXPECT_EQ(hv::WindowRefusalText({}), "");
  EXPECT_EQ(hv::DriverRefusalText({}, shown), "");
}

}  // namespace
