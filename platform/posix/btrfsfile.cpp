#include "platform/posix/btrfsfile.h"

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
#include <optional>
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
constexpr size_t kExtentOffset = 37;
constexpr size_t kExtentNumBytes = 45;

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

bool BtrfsDecompress(int fd, bool wait) {
  if (!IsOnBtrfs(fd)) return false;
  if (SysCalls().FRemoveXattr(fd, kCompressionProperty) != 0 && errno != ENODATA) return false;
  if (!Defragment(fd, kDefragNoCompress | BTRFS_DEFRAG_RANGE_START_IO, 0)) return false;
  // The old extents stay until the new ones are in place, so not waiting leaves no
  // moment with less than the file's bytes.
  return !wait || ::fdatasync(fd) == 0;
}

namespace {

// An item lies within one tree node (64 KiB at most), so an answer that leaves more room
// than that unused, with fewer items than asked for, ended at the last item of the range.
constexpr size_t kSearchBufferBytes = 192 * 1024;
constexpr size_t kLargestItem = 64 * 1024;
constexpr uint32_t kItemsAsked = 4096;
constexpr uint64_t kLastOffset = static_cast<uint64_t>(-1);

// Inode numbers further apart than this are read by separate searches. A range search
// returns every item between its ends, whatever its type (the kernel compares whole keys):
// the inode items, names and attributes of the inodes between, and the extents of those
// not asked for. Measured on btrfs with a hot cache, a search costs about 8 us and each
// inode of a save tree's folder it passes about 1.25 us more, so a run is split where
// more than about six inodes not asked for lie between two that are: a folder whose files
// alternate with another's then costs no more than a search per file. (Numbers of
// removed files cost nothing to pass; a wider limit saved searches on a tree after its
// copies were replaced, but no time that could be told from the noise.)
constexpr uint64_t kLargestInodeGap = 8;
// And a search spans no more inode numbers than this: the answer buffer is touched only
// as far as the kernel writes into it, and a run over a whole large folder would fill
// (and keep in memory) all of it, for one search saved in a few dozen.
constexpr uint64_t kWidestSearch = 64;

enum class TSearchEnd { Complete, Truncated, Failed };

// The extent items, in key order, of the inodes firstIno to lastIno of the subvolume fd
// lies in, from offset minOffset of firstIno on. The answer holds the other items of the
// inodes between as well (and, on kernels that compare each field on its own, the offset
// bound would apply to every inode): onItem is given only the extent items. Truncated,
// with last the key of the last item of any type in the answer, when more items may
// follow it. The buffer is reused and never cleared; the kernel writes what it reports.
template <typename TOnItem>
TSearchEnd SearchExtents(int fd, uint64_t firstIno, uint64_t lastIno, uint64_t minOffset, TOnItem&& onItem,
                         btrfs_ioctl_search_header& last) {
  thread_local std::unique_ptr<uint64_t[]> storage =
      std::make_unique_for_overwrite<uint64_t[]>((sizeof(btrfs_ioctl_search_args_v2) + kSearchBufferBytes) / 8 + 1);
  auto* args = reinterpret_cast<btrfs_ioctl_search_args_v2*>(storage.get());
  std::memset(args, 0, sizeof *args);
  args->key.tree_id = 0;  // the subvolume fd lies in
  args->key.min_objectid = firstIno;
  args->key.max_objectid = lastIno;
  args->key.min_type = args->key.max_type = BTRFS_EXTENT_DATA_KEY;
  args->key.min_offset = minOffset;
  args->key.max_offset = kLastOffset;
  args->key.max_transid = static_cast<uint64_t>(-1);
  args->key.nr_items = kItemsAsked;
  args->buf_size = kSearchBufferBytes;
  if (SysCalls().Ioctl(fd, BTRFS_IOC_TREE_SEARCH_V2, args) != 0) return TSearchEnd::Failed;
  const uint32_t found = args->key.nr_items;
  const char* buf = reinterpret_cast<const char*>(args->buf);
  size_t pos = 0;
  for (uint32_t i = 0; i < found; ++i) {
    std::memcpy(&last, buf + pos, sizeof last);
    const char* item = buf + pos + sizeof last;
    pos += sizeof last + last.len;
    if (last.type == BTRFS_EXTENT_DATA_KEY && last.objectid >= firstIno && last.objectid <= lastIno) onItem(last, item);
  }
  if (found == 0) return TSearchEnd::Complete;
  if (last.objectid == lastIno && last.type == BTRFS_EXTENT_DATA_KEY && last.offset == kLastOffset)
    return TSearchEnd::Complete;
  if (found < kItemsAsked && kSearchBufferBytes - pos > sizeof(btrfs_ioctl_search_header) + kLargestItem)
    return TSearchEnd::Complete;
  return TSearchEnd::Truncated;
}

// The extent items read so far of the inodes asked for, by their place among them, given
// in that order. A disk extent shared by several items of one inode is counted once for
// it, when the next inode's items begin.
class TExtentTally {
public:
  TExtentTally(std::vector<std::optional<TExtentSummary>>& summaries, TInodePlaces* places)
      : FSummaries(summaries), FOut(places) {}

  void Add(size_t index, const btrfs_ioctl_search_header& header, const char* item) {
    if (header.len < kExtentInlineData || !FSummaries[index]) return;
    if (index != FIndex) Finish();
    FIndex = index;
    TExtentSummary& summary = *FSummaries[index];
    summary.Compressed = summary.Compressed || static_cast<uint8_t>(item[kExtentCompression]) != 0;
    if (static_cast<uint8_t>(item[kExtentType]) == BTRFS_FILE_EXTENT_INLINE) {
      summary.DiskBytes += header.len - kExtentInlineData;
    } else if (header.len >= kExtentDiskNumBytes + 8) {
      const uint64_t bytenr = ReadU64(item + kExtentDiskBytenr);
      const int64_t diskBytes = static_cast<int64_t>(ReadU64(item + kExtentDiskNumBytes));
      // A hole has no disk extent.
      if (bytenr != 0) FExtents.emplace_back(bytenr, diskBytes);
      // A preallocated extent holds no data yet; a compressed one is shared only whole.
      if (bytenr != 0 && static_cast<uint8_t>(item[kExtentType]) == BTRFS_FILE_EXTENT_REG) {
        if (static_cast<uint8_t>(item[kExtentCompression]) != 0)
          FPlaces.emplace_back(bytenr, diskBytes);
        else if (header.len >= kExtentNumBytes + 8)
          FPlaces.emplace_back(bytenr + ReadU64(item + kExtentOffset),
                               static_cast<int64_t>(ReadU64(item + kExtentNumBytes)));
      }
    }
  }

  // Counts the disk extents of the inode being read.
  void Finish() {
    std::sort(FExtents.begin(), FExtents.end());
    if (FIndex < FSummaries.size() && FSummaries[FIndex])
      for (size_t i = 0; i < FExtents.size(); ++i)
        if (i == 0 || FExtents[i].first != FExtents[i - 1].first) FSummaries[FIndex]->DiskBytes += FExtents[i].second;
    FExtents.clear();
    if (FOut) {
      // The inodes before this one that had no item end where the places so far end.
      while (FOut->Ends.size() < FIndex) FOut->Ends.push_back(static_cast<uint32_t>(FOut->Places.size()));
      std::sort(FPlaces.begin(), FPlaces.end());
      FPlaces.erase(std::unique(FPlaces.begin(), FPlaces.end()), FPlaces.end());
      if (FOut->Ends.size() == FIndex && FIndex < FSummaries.size()) {
        FOut->Places.insert(FOut->Places.end(), FPlaces.begin(), FPlaces.end());
        FOut->Ends.push_back(static_cast<uint32_t>(FOut->Places.size()));
      }
    }
    FPlaces.clear();
  }

  // After the last inode: every inode has its end.
  void Close() {
    Finish();
    if (FOut)
      while (FOut->Ends.size() < FSummaries.size()) FOut->Ends.push_back(static_cast<uint32_t>(FOut->Places.size()));
  }

private:
  std::vector<std::optional<TExtentSummary>>& FSummaries;
  TInodePlaces* FOut;
  size_t FIndex = 0;
  std::vector<std::pair<uint64_t, int64_t>> FExtents;  // disk extents of inode FIndex
  std::vector<std::pair<uint64_t, int64_t>> FPlaces;   // and the places of its data
};

// Reads the rest of inode ino's items, from offset on, one search after another.
bool FinishInode(int fd, uint64_t ino, uint64_t offset, size_t index, TExtentTally& tally) {
  btrfs_ioctl_search_header last{};
  for (;;) {
    const TSearchEnd end = SearchExtents(
        fd, ino, ino, offset, [&](const btrfs_ioctl_search_header& h, const char* item) { tally.Add(index, h, item); },
        last);
    if (end != TSearchEnd::Truncated) return end == TSearchEnd::Complete;
    offset = last.offset + 1;
  }
}

// Reads the inodes inos[first, end), neighbours in number, with range searches. A search
// that fills its answer ends amid the items of its last inode: that one is finished by
// searches of its own extents from where the answer ended, and the range goes on at the
// next inode from offset 0 (going on from the last key instead would, where the kernel
// compares each field on its own, skip the later inodes' extents below that offset).
// False when a range search failed; its inodes from the first not passed on are then
// left empty.
bool ReadRun(int fd, const std::vector<uint64_t>& inos, size_t first, size_t end, TExtentTally& tally,
             std::vector<std::optional<TExtentSummary>>& summaries) {
  const uint64_t lastIno = inos[end - 1];
  size_t next = first;  // the first inode asked for that no search has passed yet
  uint64_t from = inos[first];
  for (;;) {
    btrfs_ioctl_search_header last{};
    const TSearchEnd found = SearchExtents(
        fd, from, lastIno, 0,
        [&](const btrfs_ioctl_search_header& h, const char* item) {
          while (next < end && inos[next] < h.objectid) ++next;
          if (next < end && inos[next] == h.objectid) tally.Add(next, h, item);
        },
        last);
    if (found == TSearchEnd::Complete) return true;
    if (found == TSearchEnd::Failed) {
      for (size_t i = next; i < end; ++i) summaries[i].reset();
      return false;
    }
    while (next < end && inos[next] < last.objectid) ++next;
    if (next < end && inos[next] == last.objectid) {
      // Its extents follow its other items; an answer that ended at one of those read none.
      bool read = true;
      if (last.type < BTRFS_EXTENT_DATA_KEY)
        read = FinishInode(fd, last.objectid, 0, next, tally);
      else if (last.type == BTRFS_EXTENT_DATA_KEY && last.offset != kLastOffset)
        read = FinishInode(fd, last.objectid, last.offset + 1, next, tally);
      if (!read) summaries[next].reset();
      ++next;
    }
    if (next == end) return true;
    from = last.objectid + 1;
  }
}

}  // namespace

bool BtrfsExtentSummary(int fd, uint64_t ino, TExtentSummary& summary, TInodePlaces* places) {
  std::vector<std::optional<TExtentSummary>> summaries(1, TExtentSummary{});
  if (places) {
    places->Places.clear();
    places->Ends.clear();
  }
  TExtentTally tally(summaries, places);
  const bool read = FinishInode(fd, ino, 0, 0, tally);
  tally.Close();
  summary = read ? *summaries[0] : TExtentSummary{};
  return read;
}

void BtrfsExtentSummaries(int fd, const std::vector<uint64_t>& inos,
                          std::vector<std::optional<TExtentSummary>>& summaries, TInodePlaces* places) {
  summaries.assign(inos.size(), TExtentSummary{});
  if (places) {
    places->Places.clear();
    places->Ends.clear();
  }
  TExtentTally tally(summaries, places);
  for (size_t first = 0; first < inos.size();) {
    size_t end = first + 1;
    while (end < inos.size() && inos[end] - inos[end - 1] <= kLargestInodeGap &&
           inos[end] - inos[first] < kWidestSearch)
      ++end;
    // A search fails for the descriptor (not on btrfs, not allowed), not for a range.
    if (!ReadRun(fd, inos, first, end, tally, summaries)) {
      for (size_t i = end; i < inos.size(); ++i) summaries[i].reset();
      break;
    }
    first = end;
  }
  tally.Close();
}

}  // namespace hv
