#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace hv {

// A content met first in the replacement pass: the file that later copies link to.
struct TFileCRCUnit {
  uint32_t Folder = 0;     // index in the walk's folder table
  std::string Name;        // name in that folder
  ino_t Ino = 0;
  int64_t Size = 0;
  uint32_t CRC = 0;
  bool CRCKnown = false;   // the checksum is computed only once two contents share a size
  bool BytesKnown = false; // a small file's content, held once it was read
  std::string Bytes;
  uint32_t NextInGroup = 0;  // 1 + index of the next record of the same device and size
};

// The contents met so far, in the order of discovery, grouped by device and size: only a
// file of the same size on the same device can be a copy, so a lookup visits only that
// group, first record first. Used by one thread.
class TContentIndex {
public:
  // Appends a record and returns its index.
  uint32_t Add(dev_t dev, TFileCRCUnit record);
  TFileCRCUnit& operator[](uint32_t index) { return FRecords[index]; }
  size_t Count() const { return FRecords.size(); }

  // Calls visit for each record of the group in order of discovery until it returns true;
  // returns the index it stopped at, or -1.
  int64_t FindInGroup(dev_t dev, int64_t size, const std::function<bool(uint32_t)>& visit) const;
  size_t GroupSize(dev_t dev, int64_t size) const;

private:
  struct TKey {
    dev_t Dev;
    int64_t Size;
    bool operator==(const TKey&) const = default;
  };
  struct TKeyHash {
    size_t operator()(const TKey& k) const {
      return std::hash<uint64_t>()(static_cast<uint64_t>(k.Size) * 0x9E3779B97F4A7C15ull ^ k.Dev);
    }
  };
  struct TGroup {
    uint32_t First;
    uint32_t Last;
    uint32_t Count;
  };
  std::vector<TFileCRCUnit> FRecords;
  std::unordered_map<TKey, TGroup, TKeyHash> FGroups;
};

}  // namespace hv
