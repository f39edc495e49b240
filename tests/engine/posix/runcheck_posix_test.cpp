// The folder refusals that need an ordinary user (root may list and change any folder),
// and a folder on a read-only volume, which is the drive's to refuse.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/runcheck.h"
#include "tests/support/temptree.h"

namespace {

using hv::TRunRefusal;

// The effective identity of an ordinary user while it lives (the checks ask as the
// effective user); root's again after.
class TAsOrdinaryUser {
public:
  TAsOrdinaryUser() : FDropped(::seteuid(65534) == 0) {}
  ~TAsOrdinaryUser() {
    if (FDropped) (void)::seteuid(0);
  }
  TAsOrdinaryUser(const TAsOrdinaryUser&) = delete;
  TAsOrdinaryUser& operator=(const TAsOrdinaryUser&) = delete;
  bool Dropped() const { return FDropped; }

private:
  bool FDropped;
};

TEST(RunCheck, AFolderTheUserMayNotListOrChangeIsRefusedBeforeTheDrive) {
  if (::geteuid() != 0) GTEST_SKIP() << "the folders are made by root for an ordinary user";
  hvtest::TTempTree tree;
  tree.Write("game/slot1", "bytes");
  const std::string folder = tree.Path("game");
  // Every folder above it may be searched by the ordinary user.
  for (std::string path = tree.Root(); path.size() > 1; path = path.substr(0, path.rfind('/'))) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_uid == 0) ::chmod(path.c_str(), (st.st_mode & 07777) | 0711);
  }
  struct TRow {
    const char* What;
    mode_t Mode;
    TRunRefusal Refusal;
    int ExitStatus;
  };
  const TRow rows[] = {
      {"not writable", 0755, TRunRefusal::NoPermission, hv::kExitNoPermission},
      {"not listable", 0311, TRunRefusal::FolderUnreadable, hv::kExitFolder},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    ASSERT_EQ(::chmod(folder.c_str(), row.Mode), 0);
    bool driveAsked = false;
    hv::TRunCheck check;
    {
      const TAsOrdinaryUser user;
      ASSERT_TRUE(user.Dropped());
      check = hv::CheckRun(folder, {}, [&](const std::string&) {
        driveAsked = true;
        return hv::TDriveCheck(false);
      });
    }
    EXPECT_EQ(check.Refusal, row.Refusal);
    EXPECT_EQ(check.ExitStatus, row.ExitStatus);
    EXPECT_EQ(check.Error, EACCES);
    EXPECT_FALSE(driveAsked);
  }
  ::chmod(folder.c_str(), 0755);
}

// A folder's own tree seen again, read-only, at another place while it lives.
class TReadOnlyBind {
public:
  TReadOnlyBind(const std::string& folder, const std::string& at) : FAt(at) {
    FMounted = ::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (FMounted && ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      ::umount2(at.c_str(), MNT_DETACH);
      FMounted = false;
    }
  }
  ~TReadOnlyBind() {
    if (FMounted) ::umount2(FAt.c_str(), MNT_DETACH);
  }
  TReadOnlyBind(const TReadOnlyBind&) = delete;
  TReadOnlyBind& operator=(const TReadOnlyBind&) = delete;
  bool Mounted() const { return FMounted; }

private:
  std::string FAt;
  bool FMounted = false;
};

TEST(RunCheck, AFolderOnAReadOnlyVolumeIsTheDrivesToRefuse) {
  hvtest::TTempTree tree;
  tree.Write("game/slot1", "bytes");
  tree.MakeFolder("seen");
  const TReadOnlyBind bind(tree.Path("game"), tree.Path("seen"));
  if (!bind.Mounted()) GTEST_SKIP() << "no read-only bind mount can be made here";
  for (const bool suitable : {false, true}) {
    SCOPED_TRACE(suitable ? "the drive check says suitable" : "the drive check says unsuitable");
    bool driveAsked = false;
    const hv::TRunCheck check = hv::CheckRun(tree.Path("seen"), {}, [&](const std::string&) {
      driveAsked = true;
      return hv::TDriveCheck(suitable);
    });
    EXPECT_TRUE(driveAsked);
    EXPECT_EQ(check.Refusal, suitable ? TRunRefusal::None : TRunRefusal::DriveUnsuitable);
    EXPECT_EQ(check.ExitStatus, suitable ? hv::kExitDone : hv::kExitDrive);
  }
}

}  // namespace
