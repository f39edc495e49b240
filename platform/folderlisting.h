#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/findfile.h"

namespace hv {

// A folder's entries as ListFolder read them, held compactly: a walk holds the whole
// listing of the folder it is in, and a listing kept for the next walk is one of these
// too. The names lie side by side, each ended by a zero byte (which no name holds), in
// pieces of at most 64 KiB once they outgrow one, so that a huge folder's names grow a
// piece at a time rather than by copying all of them to a buffer twice the size. A
// listing holds either the names alone (Linux, whose entries are looked at one by one
// after the folder was read) or each name with what is known of its entry (Windows,
// whose listing tells it; a listing kept after its entries were looked at), packed to 32
// bytes an entry: the values the entries of a folder mostly share (device, mount, owner,
// group, mode) are held once in a table. An entry with a value beyond its packed field
// is held whole beside the others. Nothing is lost: an entry reads back as it was added.
// Used by one thread.
class TFolderListing {
public:
  // Appends an entry by its name alone; a listing of names takes no entry with its stats.
  void AddName(const std::string& name);
  // Appends an entry with what is known of it; a listing of entries takes no name alone.
  void Add(const TSearchRec& entry);

  size_t Count() const { return FCount; }
  // The bytes of the names, their ends included.
  size_t NameBytes() const;
  // True when the entries' stats are held, not only their names (an empty listing holds
  // neither).
  bool Stated() const { return !FPacked.empty(); }
  // What the listing holds in memory, in bytes.
  size_t Bytes() const;
  // Gives back the room grown into beyond what is held.
  void Shrink();

  // Reads the entries in the order they were added.
  class TReader {
  public:
    explicit TReader(const TFolderListing& listing) : FListing(listing) {}
    // The same, giving back the room of the names read as it goes (a piece once it is
    // passed), so that a huge folder's listing shrinks as the walk goes through it: the
    // listing then holds only what is still to be read, and serves nothing else.
    TReader(TFolderListing& listing, bool release) : FListing(listing), FRelease(release ? &listing : nullptr) {}
    // The next entry: its name, and, when the listing holds them, its stats (else the
    // other fields as a fresh record has them); false after the last.
    bool Next(TSearchRec& entry);

  private:
    const TFolderListing& FListing;
    TFolderListing* FRelease = nullptr;
    size_t FIndex = 0;
    size_t FPiece = 0;  // in FNames
    size_t FAt = 0;     // in that piece
  };

  // True when a name satisfies test (called with each name until one does).
  template <typename TTest>
  bool AnyName(const TTest& test) const {
    for (const std::string& piece : FNames)
      for (size_t at = 0; at < piece.size();) {
        const size_t end = piece.find('\0', at);
        if (test(std::string_view(piece).substr(at, end - at))) return true;
        at = end + 1;
      }
    return false;
  }

private:
  // What the entries of a folder mostly share.
  struct TShared {
    TVolumeId Dev;
    uint64_t MountId;
    uint32_t Mode;
    uint32_t Uid;
    uint32_t Gid;
    bool operator==(const TShared&) const = default;
  };
  struct TSharedHash {
    size_t operator()(const TShared& s) const {
      return static_cast<size_t>((s.Dev * 0x9E3779B97F4A7C15ull ^ s.MountId) * 31 + s.Mode) ^
             (static_cast<size_t>(s.Uid) << 20) ^ s.Gid;
    }
  };
  struct TPacked {
    int64_t Size;    // with kWhole: the entry's place in FWhole
    TFileIndex Ino;
    uint32_t Blocks;
    uint32_t Links;
    uint16_t Attr;
    int16_t Error;
    uint16_t Shared;  // in FShared
    uint8_t Flags;    // kStated, kGone, kWhole
  };
  static constexpr uint8_t kStated = 1;
  static constexpr uint8_t kGone = 2;
  static constexpr uint8_t kWhole = 4;

  bool Pack(const TSearchRec& entry, TPacked& packed);

  static constexpr size_t kNamePiece = 64 * 1024;

  size_t FCount = 0;
  std::vector<std::string> FNames;  // no name across two pieces
  std::vector<TPacked> FPacked;
  std::vector<TShared> FShared;
  std::unordered_map<TShared, uint16_t, TSharedHash> FSharedAt;  // while entries are added
  std::vector<TSearchRec> FWhole;
};

}  // namespace hv
