#include "platform/btrfsfile.h"

#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/syscalls.h"

namespace hv {

namespace {

constexpr const char* kCompressionProperty = "btrfs.compression";
constexpr uint32_t kCompressZstd = 3;
// Not in older kernel headers: rewrite the range without compression (kernel 6.17+).
constexpr uint64_t kDefragNoCompress = 8;

bool Defragment(int fd, uint64_t flags, uint32_t compressType) {
  btrfs_ioctl_defrag_range_args args;
  std::memset(&args, 0, sizeof args);
  args.start = 0;
  args.len = static_cast<uint64_t>(-1);
  args.flags = flags;
  args.compress_type = compressType;
  return SysCalls().Ioctl(fd, BTRFS_IOC_DEFRAG_RANGE, &args) == 0;
}

// Offsets inside a btrfs_file_extent_item, which is packed on disk and in the ioctl buffer.
constexpr size_t kExtentCompression = 16;
constexpr size_t kExtentType = 20;
constexpr size_t kExtentInlineData = 21;
constexpr size_t kExtentDiskBytenr = 21;
constexpr size_t kExtentDiskNumBytes = 29;

uint64_t ReadU64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

bool IsOnBtrfs(int fd) {
  struct statfs fs;
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == BTRFS_SUPER_MAGIC;
}

bool BtrfsCompress(int fd) {
  if (!IsOnBtrfs(fd)) return false;
  if (SysCalls().FSetXattr(fd, kCompressionProperty, "zstd", 4, 0) != 0) return false;
  // The new extents are in place once their writeback ends; waiting for it lets a size
  // read right after see the compressed data.
  return Defragment(fd, BTRFS_DEFRAG_RANGE_COMPRESS | BTRFS_DEFRAG_RANGE_START_IO, kCompressZstd) &&
         ::fdatasync(fd) == 0;
}

bool BtrfsDecompress(int fd) {
  if (!IsOnBtrfs(fd)) return false;
  if (SysCalls().FRemoveXattr(fd, kCompressionProperty) != 0 && errno != ENODATA) return false;
  return Defragment(fd, kDefragNoCompress | BTRFS_DEFRAG_RANGE_START_IO, 0) && ::fdatasync(fd) == 0;
}

bool BtrfsExtentSummary(int fd, uint64_t ino, TExtentSummary& summary) {
  summary = TExtentSummary{};
  // An item lies within one tree node (64 KiB at most), so an answer that leaves more room
  // than that unused, with fewer items than asked for, ended at the last extent: one
  // call per file in all but huge fragmented ones. The buffer is reused and never
  // cleared; the kernel writes what it reports.
  constexpr size_t kBufferBytes = 192 * 1024;
  constexpr size_t kLargestItem = 64 * 1024;
  constexpr uint32_t kItemsAsked = 4096;
  thread_local std::unique_ptr<uint64_t[]> storage =
      std::make_unique_for_overwrite<uint64_t[]>((sizeof(btrfs_ioctl_search_args_v2) + kBufferBytes) / 8 + 1);
  auto* args = reinterpret_cast<btrfs_ioctl_search_args_v2*>(storage.get());
  // Disk extents with their sizes; one shared by several items is counted once, at the end.
  std::vector<std::pair<uint64_t, int64_t>> extents;
  const auto sumExtents = [&] {
    std::sort(extents.begin(), extents.end());
    for (size_t i = 0; i < extents.size(); ++i)
      if (i == 0 || extents[i].first != extents[i - 1].first) summary.DiskBytes += extents[i].second;
    return true;
  };
  uint64_t nextOffset = 0;
  for (;;) {
    std::memset(args, 0, sizeof *args);
    args->key.tree_id = 0;  // the subvolume fd lies in
    args->key.min_objectid = args->key.max_objectid = ino;
    args->key.min_type = args->key.max_type = BTRFS_EXTENT_DATA_KEY;
    args->key.min_offset = nextOffset;
    args->key.max_offset = static_cast<uint64_t>(-1);
    args->key.max_transid = static_cast<uint64_t>(-1);
    args->key.nr_items = kItemsAsked;
    args->buf_size = kBufferBytes;
    if (SysCalls().Ioctl(fd, BTRFS_IOC_TREE_SEARCH_V2, args) != 0) return false;
    const uint32_t found = args->key.nr_items;
    if (found == 0) return sumExtents();
    const char* buf = reinterpret_cast<const char*>(args->buf);
    size_t pos = 0;
    for (uint32_t i = 0; i < found; ++i) {
      btrfs_ioctl_search_header header;
      std::memcpy(&header, buf + pos, sizeof header);
      const char* item = buf + pos + sizeof header;
      pos += sizeof header + header.len;
      nextOffset = header.offset + 1;
      if (header.objectid != ino || header.type != BTRFS_EXTENT_DATA_KEY || header.len < kExtentInlineData)
        continue;
      const bool compressed = static_cast<uint8_t>(item[kExtentCompression]) != 0;
      summary.Compressed = summary.Compressed || compressed;
      const uint8_t type = static_cast<uint8_t>(item[kExtentType]);
      if (type == BTRFS_FILE_EXTENT_INLINE) {
        summary.DiskBytes += header.len - kExtentInlineData;
      } else if (header.len >= kExtentDiskNumBytes + 8) {
        const uint64_t bytenr = ReadU64(item + kExtentDiskBytenr);
        // A hole has no disk extent.
        if (bytenr != 0) extents.emplace_back(bytenr, static_cast<int64_t>(ReadU64(item + kExtentDiskNumBytes)));
      }
    }
    if (nextOffset == 0) return sumExtents();  // the last offset was the largest possible
    if (found < kItemsAsked && kBufferBytes - pos > sizeof(btrfs_ioctl_search_header) + kLargestItem)
      return sumExtents();
  }
}

}  // namespace hv
