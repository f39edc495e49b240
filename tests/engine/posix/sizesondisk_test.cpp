// Sizes on disk of a folder's files looked up together, against the lookup of one file at
// a time, on a real btrfs volume and off btrfs; and the measuring pass built on them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/measurepass.h"
#include "engine/ntfsfile.h"
#include "engine/treewalk.h"
#include "platform/posix/fdhandle.h"
#include "platform/fileio.h"
#include "platform/findfile.h"
#include "tests/support/btrfsvolume.h"
#include "tests/support/runprogram.h"
#include "tests/support/temptree.h"
#include "tests/support/testbytes.h"

namespace {

using hvtest::TBtrfsVolume;
using hvtest::Compressible;
using hvtest::TTempTree;

// Bytes that no compressor shrinks.
std::string Incompressible(size_t n) {
  std::string s(n, '\0');
  uint64_t x = 88172645463325252ull;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return s;
}

bool Compress(const std::string& folder, const std::string& name) {
  hv::TDirHandle dir = hv::OpenFolder(folder);
  return dir.Valid() && hv::SetFileCompressionAt(dir.Get(), name, true);
}

// A file whose data are pieces apart, each compressed on its own: pieces extent items.
void WriteCompressedPieces(const std::string& path, int pieces) {
  hv::TFdHandle fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.Valid());
  ASSERT_EQ(::fsetxattr(fd.Get(), "btrfs.compression", "zstd", 4, 0), 0);
  const std::string zeros(8192, '\0');
  for (int i = 0; i < pieces; ++i)
    ASSERT_EQ(::pwrite(fd.Get(), zeros.data(), zeros.size(), static_cast<off_t>(i) * 16384), 8192);
  ASSERT_EQ(::fsync(fd.Get()), 0);
}

void WriteWithHole(const std::string& path) {
  hv::TFdHandle fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.Valid());
  const std::string head = Incompressible(8192);
  ASSERT_EQ(::pwrite(fd.Get(), head.data(), head.size(), 0), 8192);
  ASSERT_EQ(::pwrite(fd.Get(), head.data(), head.size(), 1 << 20), 8192);
  ASSERT_EQ(::fsync(fd.Get()), 0);
}

void WritePreallocated(const std::string& path) {
  hv::TFdHandle fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.Valid());
  ASSERT_EQ(::fallocate(fd.Get(), 0, 0, 256 * 1024), 0);
  ASSERT_EQ(::pwrite(fd.Get(), "start", 5, 0), 5);
  ASSERT_EQ(::fsync(fd.Get()), 0);
}

// Another file system's file shown at a name of the tree, for the lifetime of the object.
class TBindMount {
public:
  TBindMount(const std::string& source, const std::string& target) : FTarget(target) {
    FMounted = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~TBindMount() {
    if (FMounted && ::umount(FTarget.c_str()) != 0) ::umount2(FTarget.c_str(), MNT_DETACH);
  }
  TBindMount(const TBindMount&) = delete;
  TBindMount& operator=(const TBindMount&) = delete;
  bool Mounted() const { return FMounted; }

private:
  std::string FTarget;
  bool FMounted = false;
};

// The files a walk visits in the folder, looked up together and one at a time.
struct TFolderSizes {
  std::map<std::string, int64_t> Together;
  std::map<std::string, int64_t> OneByOne;
};

TFolderSizes SizesIn(const std::string& folder) {
  TFolderSizes result;
  hv::TDirHandle dir = hv::OpenFolder(folder);
  std::vector<hv::TSearchRec> entries;
  EXPECT_TRUE(dir.Valid() && hv::ListFolder(dir.Get(), entries));
  std::vector<const hv::TSearchRec*> files;
  for (const hv::TSearchRec& entry : entries)
    if (hv::IsWalkedFile(entry)) files.push_back(&entry);
  std::vector<int64_t> sizes;
  hv::SizesOnDiskOf(dir.Get(), files, sizes);
  EXPECT_EQ(sizes.size(), files.size());
  for (size_t i = 0; i < files.size() && i < sizes.size(); ++i) {
    result.Together[files[i]->Name] = sizes[i];
    result.OneByOne[files[i]->Name] = hv::SizeOnDiskOf(dir.Get(), *files[i]);
  }
  return result;
}

int64_t AllocatedOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return std::min<int64_t>(st.st_blocks * 512, st.st_size);
}

// What the tree's files take, each physical file once, looked up one file at a time in
// its own folder.
int64_t SumOfFileSizes(const std::string& root, int32_t& names) {
  std::unordered_set<hv::TFileId, hv::TFileIdHash> seen;
  int64_t total = 0;
  names = 0;
  std::atomic<bool> stop{false};
  hv::WalkTree(root, stop, [&](const hv::TWalkFolder& folder, const hv::TSearchRec& file) {
    ++names;
    if (seen.insert(hv::TFileId{file.Dev, file.Ino}).second)
      total += std::max<int64_t>(0, hv::SizeOnDiskOf(folder.Dir, file));
  });
  return total;
}

TEST(SizesOnDisk, AFoldersFilesTogetherAreWhatEachIsAlone) {
  HV_REQUIRE_BTRFS();
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  const std::string big = Compressible(2 << 20);
  tree.Write("f/plain", Incompressible(300000));
  tree.Write("f/compressed", big);
  ASSERT_TRUE(Compress(tree.Path("f"), "compressed"));
  tree.Write("f/inline", "a small save header");
  WriteCompressedPieces(tree.Path("f/inlinecompressed"), 0);
  {
    hv::TFdHandle fd(::open(tree.Path("f/inlinecompressed").c_str(), O_WRONLY | O_CLOEXEC));
    const std::string data = Compressible(1500);
    ASSERT_EQ(::write(fd.Get(), data.data(), data.size()), 1500);
    ASSERT_EQ(::fsync(fd.Get()), 0);
  }
  tree.Write("f/empty", "");
  WriteWithHole(tree.Path("f/hole"));
  WritePreallocated(tree.Path("f/prealloc"));
  ASSERT_EQ(hvtest::RunProgram({"cp", "--reflink=always", tree.Path("f/compressed"), tree.Path("f/reflinked")}), 0);
  // More extent items than one answer of a search holds, with a file after it in the same
  // run: the resume after a full answer must read both whole.
  WriteCompressedPieces(tree.Path("f/fragmented"), 3000);
  tree.Write("f/afterfragmented", big);
  ASSERT_TRUE(Compress(tree.Path("f"), "afterfragmented"));
  // Files made elsewhere in between: a gap in the folder's inode numbers.
  for (int i = 0; i < 40; ++i) tree.Write("elsewhere/" + std::to_string(i), "x");
  tree.Write("f/aftergap", big);
  ASSERT_TRUE(Compress(tree.Path("f"), "aftergap"));
  tree.HardLink("f/compressed", "f/secondname");
  // A compressed file of a nested subvolume, shown at a name of the folder: its extents
  // are those of the other subvolume.
  ASSERT_EQ(hvtest::RunProgram({"btrfs", "subvolume", "create", tree.Path("nested")}), 0);
  tree.Write("nested/inner", Compressible(1 << 20));
  ASSERT_TRUE(Compress(tree.Path("nested"), "inner"));
  tree.Write("f/mounted", "");
  TBindMount mount(tree.Path("nested/inner"), tree.Path("f/mounted"));
  ASSERT_TRUE(mount.Mounted());

  const TFolderSizes sizes = SizesIn(tree.Path("f") + "/");
  ASSERT_EQ(sizes.Together.size(), 13u);
  for (const auto& [name, size] : sizes.Together) {
    SCOPED_TRACE(name);
    EXPECT_EQ(size, sizes.OneByOne.at(name));
  }
  const auto& s = sizes.Together;
  const auto length = static_cast<int64_t>(big.size());
  EXPECT_EQ(s.at("plain"), AllocatedOf(tree.Path("f/plain")));
  EXPECT_EQ(s.at("inline"), 19);
  EXPECT_EQ(s.at("empty"), 0);
  EXPECT_EQ(s.at("hole"), AllocatedOf(tree.Path("f/hole")));
  EXPECT_LT(s.at("hole"), 1 << 20);
  EXPECT_EQ(s.at("prealloc"), AllocatedOf(tree.Path("f/prealloc")));
  EXPECT_LT(s.at("compressed"), length / 4);
  EXPECT_GT(s.at("compressed"), 0);
  EXPECT_LT(s.at("inlinecompressed"), 1500);
  EXPECT_EQ(s.at("reflinked"), s.at("compressed"));
  EXPECT_EQ(s.at("secondname"), s.at("compressed"));
  EXPECT_EQ(s.at("afterfragmented"), s.at("compressed"));
  EXPECT_EQ(s.at("aftergap"), s.at("compressed"));
  EXPECT_GE(s.at("fragmented"), int64_t{3000} * 4096);
  EXPECT_LE(s.at("fragmented"), int64_t{3000} * 4096 * 102 / 100);
  hv::TDirHandle nested = hv::OpenFolder(tree.Path("nested") + "/");
  EXPECT_EQ(s.at("mounted"), hv::SizeOnDiskAt(nested.Get(), "inner"));
  EXPECT_LT(s.at("mounted"), (1 << 20) / 4);
}

// So many files that one answer of a range search holds only some of their items: it ends
// amid an inode's items of any kind, before, at or after its extents.
TEST(SizesOnDisk, AFolderOfMoreFilesThanOneAnswerHolds) {
  HV_REQUIRE_BTRFS();
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  tree.MakeFolder("many");
  // Files made in the folder take its compression property.
  ASSERT_EQ(::setxattr(tree.Path("many").c_str(), "btrfs.compression", "zstd", 4, 0), 0);
  constexpr int kFiles = 1500;
  for (int i = 0; i < kFiles; ++i)
    tree.Write("many/" + std::to_string(i), i % 5 ? Compressible(9000 + 7 * i) : Incompressible(5000 + i));
  ::sync();
  const TFolderSizes sizes = SizesIn(tree.Path("many") + "/");
  ASSERT_EQ(sizes.Together.size(), static_cast<size_t>(kFiles));
  int compressed = 0;
  for (const auto& [name, size] : sizes.Together) {
    SCOPED_TRACE(name);
    EXPECT_EQ(size, sizes.OneByOne.at(name));
    if (size < tree.Size("many/" + name)) ++compressed;
  }
  EXPECT_GE(compressed, kFiles / 2);
}

TEST(SizesOnDisk, OffBtrfsTheyAreTheAllocatedBytes) {
  TTempTree tree;  // the machine's own file system
  tree.Write("f/plain", Incompressible(300000));
  tree.Write("f/inline", "a small save header");
  tree.Write("f/empty", "");
  WriteWithHole(tree.Path("f/hole"));
  const TFolderSizes sizes = SizesIn(tree.Path("f") + "/");
  ASSERT_EQ(sizes.Together.size(), 4u);
  for (const auto& [name, size] : sizes.Together) {
    SCOPED_TRACE(name);
    EXPECT_EQ(size, sizes.OneByOne.at(name));
    EXPECT_EQ(size, AllocatedOf(tree.Path("f/" + name)));
  }
}

TEST(MeasureSizeOnDisk, TheTotalIsTheSumOfEachFilesSizeOnce) {
  HV_REQUIRE_BTRFS();
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  const std::string big = Compressible(1 << 20);
  // Folders and their files made in turns, so that each folder's inode numbers have gaps,
  // with further names of files in other folders and folders walked amid a folder's files.
  for (int slot = 0; slot < 4; ++slot)
    for (int i = 0; i < 30; ++i) {
      const std::string folder = "slot" + std::to_string(slot) + (i % 3 ? "/data" : "") + "/";
      tree.Write(folder + "f" + std::to_string(i), i % 2 ? Compressible(5000 + i) : Incompressible(20000 + i));
    }
  tree.Write("slot0/world", big);
  ASSERT_TRUE(Compress(tree.Path("slot0"), "world"));
  tree.HardLink("slot0/world", "slot1/world");
  tree.HardLink("slot0/world", "slot2/data/world");
  WriteCompressedPieces(tree.Path("slot3/data/fragmented"), 3000);
  tree.Write("slot3/Current/ignored", big);
  ASSERT_EQ(hvtest::RunProgram({"btrfs", "subvolume", "create", tree.Path("slot2/nested")}), 0);
  for (int i = 0; i < 10; ++i) {
    const std::string name = "inner" + std::to_string(i);
    tree.Write("slot2/nested/" + name, Compressible(200000 + i));
    ASSERT_TRUE(Compress(tree.Path("slot2/nested"), name));
  }
  tree.HardLink("slot2/nested/inner0", "slot2/nested/inner0again");

  int32_t expectedNames = 0;
  const int64_t expected = SumOfFileSizes(tree.RunPath(), expectedNames);
  int32_t names = 0;
  std::atomic<bool> stop{false};
  EXPECT_EQ(hv::MeasureSizeOnDisk(tree.RunPath(), names, stop), expected);
  EXPECT_EQ(names, expectedNames);
  EXPECT_EQ(names, 4 * 30 + 3 + 1 + 11);
}

}  // namespace
