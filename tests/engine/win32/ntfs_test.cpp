// What only a real NTFS volume does: compression that takes effect, a compressed size on
// disk below the length, the limit of 1,023 names per file. These run where the test
// folder's volume reports per-file compression (FILE_FILE_COMPRESSION) and skip with that
// reason elsewhere, as under Wine; there, compression must be a false result instead.
#include <gtest/gtest.h>
#include "platform/win32/windowsapi.h"

#include <string>
#include <vector>

#include "platform/fileio.h"
#include "platform/findfile.h"
#include "platform/win32/volumeinfo.h"
#include "platform/win32/widepath.h"
#include "tests/support/recordingrun.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::RecordRun;
using hvtest::TTempTree;

// Empty when the test folder's volume compresses files; otherwise why it does not.
std::string NoCompressionReason() {
  static const std::string reason = [] {
    TTempTree probe;
    const hv::TWinVolume volume = hv::QueryWinVolume(probe.RunPath());
    if (!volume.Found) return std::string("the test folder's volume cannot be queried");
    if (volume.Flags & FILE_FILE_COMPRESSION) return std::string();
    return "the test folder's volume (" + hv::Narrow(volume.FileSystem) + ", flags 0x" +
           [&] {
             char hex[16];
             std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(volume.Flags));
             return std::string(hex);
           }() +
           ") reports no per-file compression (FILE_FILE_COMPRESSION)";
  }();
  return reason;
}

#define HV_REQUIRE_NTFS_COMPRESSION()                                        \
  do {                                                                       \
    if (!NoCompressionReason().empty()) GTEST_SKIP() << NoCompressionReason(); \
  } while (0)

std::string Compressible(size_t n) {
  std::string s;
  while (s.size() < n) s += "Slot 1, day " + std::to_string(s.size() % 97) + ": the party rests at the inn.\n";
  s.resize(n);
  return s;
}

DWORD Attributes(const TTempTree& tree, const std::string& rel) {
  return ::GetFileAttributesW(hv::SystemPath(tree.Path(rel)).c_str());
}

int64_t CompressedSize(const TTempTree& tree, const std::string& rel) {
  DWORD high = 0;
  const DWORD low = ::GetCompressedFileSizeW(hv::SystemPath(tree.Path(rel)).c_str(), &high);
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

TEST(Ntfs, CompressionTakesEffectAndTheSizeOnDiskFallsBelowTheLength) {
  HV_REQUIRE_NTFS_COMPRESSION();
  TTempTree tree;
  const std::string bytes = Compressible(1 << 20);
  tree.Write("a", bytes);
  tree.Write("b", bytes);
  tree.Write("c", Compressible(300000) + "x");
  const auto run = RecordRun(tree.RunPath(), true);
  EXPECT_EQ(run.DuplicatesReplaced, 1);
  EXPECT_EQ(tree.Identity("a"), tree.Identity("b"));
  for (const char* name : {"a", "c"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(Attributes(tree, name) & FILE_ATTRIBUTE_COMPRESSED, 0u);
    EXPECT_LT(CompressedSize(tree, name), tree.Size(name));
  }
  EXPECT_EQ(tree.Read("b"), bytes);
  EXPECT_EQ(run.OriginalSize, 2 * static_cast<int64_t>(bytes.size()) + tree.Size("c"));
  EXPECT_EQ(run.FinalSize, CompressedSize(tree, "a") + CompressedSize(tree, "c"));
}

TEST(Ntfs, AFirstFileAtTheLinkLimitHandsItsLaterCopiesToTheNextCopy) {
  HV_REQUIRE_NTFS_COMPRESSION();
  TTempTree tree;
  const auto folders = hvtest::WalkOrder(tree, "", {"p", "q"});
  for (const std::string& folder : folders) tree.Remove(folder);
  const std::string bytes(5000, 'n');
  const std::string first = folders[0] + "/first";
  tree.Write(first, bytes);
  // NTFS takes 1,023 names per file: the first file has them all.
  for (int i = 1; i < 1023; ++i) tree.HardLink(first, folders[0] + "/link" + std::to_string(i));
  ASSERT_EQ(tree.Links(first), 1023u);
  const auto copies = hvtest::WalkOrder(tree, folders[1], {"c1", "c2"});
  for (const std::string& copy : copies) tree.Write(folders[1] + "/" + copy, bytes);
  const auto run = RecordRun(tree.RunPath());
  const std::string c1 = folders[1] + "/" + copies[0], c2 = folders[1] + "/" + copies[1];
  EXPECT_EQ(tree.Links(first), 1023u);
  EXPECT_EQ(tree.Identity(c1), tree.Identity(c2));
  EXPECT_NE(tree.Identity(c1), tree.Identity(first));
  EXPECT_EQ(run.DuplicatesReplaced, 1022 + 1);  // the first file's own names, and c2
  EXPECT_EQ(tree.Read(c1), bytes);
  int limits = 0;
  for (const auto& [path, reason] : run.Left) limits += reason == hv::TLeftReason::LinkLimit;
  EXPECT_EQ(limits, 1);
}

// Where the volume has no per-file compression (every Wine drive), asking for it is a
// false result, and a compressing run still links and measures.
TEST(Ntfs, WithoutPerFileCompressionCompressingIsAFalseResult) {
  if (NoCompressionReason().empty()) GTEST_SKIP() << "the test folder's volume compresses files";
  TTempTree tree;
  const std::string bytes = Compressible(200000);
  tree.Write("a", bytes);
  tree.Write("b", bytes);
  hv::TDirHandle dir = hv::OpenFolder(tree.Root());
  ASSERT_TRUE(dir.Valid());
  EXPECT_FALSE(hv::CompressFileAt(dir.Get(), "a", true));
  EXPECT_EQ(Attributes(tree, "a") & FILE_ATTRIBUTE_COMPRESSED, 0u);
  const auto run = RecordRun(tree.RunPath(), true);
  EXPECT_EQ(run.DuplicatesReplaced, 1);
  EXPECT_EQ(run.OriginalSize, 2 * static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(run.FinalSize, static_cast<int64_t>(bytes.size()));
}

}  // namespace
