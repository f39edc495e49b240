#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/filecontent.h"

namespace hv {

// A content met first in the replacement pass: the file that later copies link to. What
// the comparisons learn of its bytes is kept with it, each part only once it is known.
struct TFileCRCUnit {
  uint32_t Folder = 0;       // index in the walk's folder table
  std::string Name;          // name in that folder
  TFileIndex Ino = 0;
  std::optional<TOwner> Owner;  // only a copy of the same owner may become a further name
                                // of this file (unknown: no copy may)
  int64_t Size = 0;
  std::unique_ptr<std::string> Bytes;  // a small file's content, held once it was read
  std::optional<uint64_t> Hash;     // the hash of its content (contenthash.h), once it was
                                    // read whole; kept even when Bytes is not
  TFileStamp Stamp;          // the file as it was when last read
  uint32_t NextInGroup = 0;  // 1 + index of the next record of the same group
};

// Files that can be copies of one another: the same size on the same mount of the same
// file system (a hard link never crosses a mount).
struct TContentKey {
  TVolumeId Dev;
  uint64_t MountId;
  int64_t Size;
  bool operator==(const TContentKey&) const = default;
};

struct TContentKeyHash {
  size_t operator()(const TContentKey& k) const {
    return std::hash<uint64_t>()((static_cast<uint64_t>(k.Size) * 0x9E3779B97F4A7C15ull) ^ k.Dev ^
                                 (k.MountId << 40));
  }
};

// The contents met so far, in the order of discovery, grouped by key: a lookup visits only
// the group, first record first. Records never move once added, so a reference to one
// stays valid while more are added. A recorded inode is found by hash, without a walk.
// Used by one thread.
class TContentIndex {
public:
  // Appends a record and returns its index.
  uint32_t Add(const TContentKey& key, TFileCRCUnit record);
  TFileCRCUnit& operator[](uint32_t index) { return FRecords[index]; }
  const TFileCRCUnit& operator[](uint32_t index) const { return FRecords[index]; }
  size_t Count() const { return FRecords.size(); }

  // Calls visit for each record of the group in order of discovery until it returns true;
  // returns the index it stopped at, or -1.
  int64_t FindInGroup(const TContentKey& key, const std::function<bool(uint32_t)>& visit) const;
  size_t GroupSize(const TContentKey& key) const;
  // The record of the group added last, or -1.
  int64_t LastInGroup(const TContentKey& key) const;
  // The record of the group whose file is inode ino, or -1; without walking the group.
  int64_t FindInode(const TContentKey& key, TFileIndex ino) const;
  // Record index now stands for another file of its group (its Ino is set here).
  void SetInode(uint32_t index, const TContentKey& key, TFileIndex ino);

private:
  using TKeyHash = TContentKeyHash;
  struct TInodeKey {
    TContentKey Key;
    TFileIndex Ino;
    bool operator==(const TInodeKey&) const = default;
  };
  struct TInodeKeyHash {
    size_t operator()(const TInodeKey& k) const {
      return TKeyHash()(k.Key) ^ std::hash<uint64_t>()(static_cast<uint64_t>(k.Ino) * 0xC2B2AE3D27D4EB4Full);
    }
  };
  struct TGroup {
    uint32_t First;
    uint32_t Last;
    uint32_t Count;
  };
  std::deque<TFileCRCUnit> FRecords;
  std::unordered_map<TContentKey, TGroup, TKeyHash> FGroups;
  std::unordered_map<TInodeKey, uint32_t, TInodeKeyHash> FByInode;
};

}  // namespace hv
