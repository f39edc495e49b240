#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace hv {

// btrfs per-file services. Each takes an open descriptor of the file (or, for the extent
// query, of any entry of the same subvolume) and reports failure as false or -1.

// True when the descriptor lies on a btrfs volume.
bool IsOnBtrfs(int fd);

// Sets the file's compression property to zstd and rewrites its data compressed now.
// True only when both calls succeeded; that still does not prove the data shrank
// (NOCOW files and incompressible data stay as they are).
bool BtrfsCompress(int fd);

// Clears the compression property and rewrites the data uncompressed; with wait, the
// new extents are in place when this returns, else their writeback is only started.
// False where the kernel cannot rewrite uncompressed (before 6.17).
bool BtrfsDecompress(int fd, bool wait = true);

// What the extent items of one inode say about its data on disk.
struct TExtentSummary {
  bool Compressed = false;  // at least one extent is stored compressed
  int64_t DiskBytes = 0;    // each extent's disk bytes once; inline extents by stored length
};

// Where inodes' data lies on the disk, each place once per inode, as (start, bytes): a
// compressed extent whole, else the part of the extent the inode refers to. Inodes that
// share data (clones, snapshots) name the same places. The places of the i-th inode asked
// for are Places[Ends[i - 1], Ends[i]) (from 0 for the first).
struct TInodePlaces {
  std::vector<std::pair<uint64_t, int64_t>> Places;
  std::vector<uint32_t> Ends;
};

// Reads the extent items of inode ino of the subvolume that fd lies in. Needs
// CAP_SYS_ADMIN; false without it or on any other failure.
bool BtrfsExtentSummary(int fd, uint64_t ino, TExtentSummary& summary, TInodePlaces* places = nullptr);

// The same for the inodes inos (ascending, each once) of the subvolume that fd lies in,
// with one search per run of neighbouring inode numbers rather than one per inode:
// summaries[i] tells inos[i], empty where its search failed.
// places, when given, receives the places of each inode's data.
void BtrfsExtentSummaries(int fd, const std::vector<uint64_t>& inos,
                          std::vector<std::optional<TExtentSummary>>& summaries, TInodePlaces* places = nullptr);

}  // namespace hv
