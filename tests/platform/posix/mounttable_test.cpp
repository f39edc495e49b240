// The mount-table parser: the escapes of each field undone, the optional fields of the
// mountinfo form skipped up to the "-", lines of another form left out; and the table this
// process really has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/mounttable.h"

namespace {

using hv::TMountEntry;

// An escape is a backslash and three octal digits naming one byte: \040 is 4 * 8 = 32, a space.
// \303\244 gives two bytes, 0xC3 and 0xA4, which together are one UTF-8 letter, so escapes are
// undone byte by byte.
TEST(MountTable, UnescapeUndoesOctalEscapesOnly) {
  const struct {
    std::string Field;
    std::string Expected;
  } cases[] = {
      {"/mnt/plain", "/mnt/plain"},
      {"/mnt/my\\040saves", "/mnt/my saves"},
      {"a\\011b\\012c", "a\tb\nc"},
      {"back\\134slash", "back\\slash"},
      {"\\303\\244", "\xc3\xa4"},
      {"\\040\\040", "  "},
      {"cut\\04", "cut\\04"},   // too short to be an escape
      {"not\\089", "not\\089"}, // 8 and 9 are no octal digits
      {"trail\\", "trail\\"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Field);
    EXPECT_EQ(hv::UnescapeMountField(c.Field), c.Expected);
  }
}

// A match must fill the whole item between commas: a plain substring search would wrongly find the
// name inside "nodatacowx".
TEST(MountTable, OptionMatchesWholeItemsOfTheList) {
  EXPECT_TRUE(hv::HasMountOption("nodatacow", "nodatacow"));
  EXPECT_TRUE(hv::HasMountOption("rw,nodatacow,space_cache", "nodatacow"));
  EXPECT_TRUE(hv::HasMountOption("rw,nodatacow", "nodatacow"));
  EXPECT_FALSE(hv::HasMountOption("rw,nodatacowx", "nodatacow"));
  EXPECT_FALSE(hv::HasMountOption("rw,datacow", "nodatacow"));
  EXPECT_FALSE(hv::HasMountOption("", "nodatacow"));
}

TEST(MountTable, MountInfoLinesGiveTheirFields) {
  // The first three lines carry zero, two and one optional fields before the "-". The line for
  // /no/dash has no "-", and the one for /short ends before its last options field, so both are
  // dropped.
  const std::string table =
      "22 1 0:21 / / rw,relatime - btrfs /dev/vda2 rw,compress=zstd:3,space_cache=v2\n"
      "35 22 0:31 / /mnt/my\\040saves rw,nosuid shared:5 master:1 - cifs //nas/Saved\\040Games rw,vers=3.0\n"
      "36 22 0:32 /sub /srv/data ro,relatime shared:7 - nfs4 fileserver:/export rw,nodatacow\n"
      "37 22 0:33 / /no/dash rw shared:8 ext4 /dev/vdb rw\n"
      "38 22 0:34 / /short rw - tmpfs tmpfs\n"
      "garbage\n"
      "\n";
  // Each entry holds source, mount point, file system, mount options and the options after the
  // source, in the table's line order. The fourth field of a line, such as /sub, has no place in
  // it.
  const std::vector<TMountEntry> expected = {
      {"/dev/vda2", "/", "btrfs", "rw,relatime", "rw,compress=zstd:3,space_cache=v2"},
      {"//nas/Saved Games", "/mnt/my saves", "cifs", "rw,nosuid", "rw,vers=3.0"},
      {"fileserver:/export", "/srv/data", "nfs4", "ro,relatime", "rw,nodatacow"},
  };
  EXPECT_EQ(hv::ParseMountInfo(table), expected);
}

TEST(MountTable, MountsLinesGiveTheirFields) {
  // Three fields are enough here: the nfs4 line is kept with empty options, while "two fields" is
  // dropped.
  const std::string table =
      "/dev/vda2 / btrfs rw,relatime 0 0\n"
      "//nas/Saved\\040Games /mnt/my\\040saves cifs rw 0 0\n"
      "fileserver:/export /srv/data nfs4\n"
      "two fields\n"
      "\n";
  const std::vector<TMountEntry> expected = {
      {"/dev/vda2", "/", "btrfs", "rw,relatime", ""},
      {"//nas/Saved Games", "/mnt/my saves", "cifs", "rw", ""},
      {"fileserver:/export", "/srv/data", "nfs4", "", ""},
  };
  EXPECT_EQ(hv::ParseMounts(table), expected);
}

TEST(MountTable, ThisProcessSeesItsRootMounted) {
  const hv::TMountTable table = hv::ReadMountTable();
  EXPECT_EQ(table.Error, 0);
  const std::vector<TMountEntry>& mounts = table.Entries;
  ASSERT_FALSE(mounts.empty());
  bool root = false;
  for (const TMountEntry& mount : mounts) {
    SCOPED_TRACE(mount.MountPoint);
    EXPECT_FALSE(mount.FileSystem.empty());
    EXPECT_EQ(mount.MountPoint.front(), '/');
    // Which other mounts exist depends on the machine, so only the root is demanded, wherever it
    // stands in the table.
    root = root || mount.MountPoint == "/";
  }
  EXPECT_TRUE(root);
}

}  // namespace
