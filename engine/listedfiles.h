#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include "engine/contentindex.h"
#include "engine/treewalk.h"
#include "platform/findfile.h"

namespace hv {

// The files a measuring pass met, kept by size for the replacement pass that follows,
// with where each lies (its folder in the walk's table and its name), so that the files
// of one key can be read together once; what that read showed (contentclasses.h) takes
// the place of where a file lies. Kept compact (24 bytes a file, the names side by side)
// and within a bound: only the files on the mount of the first file met are kept, and
// none past the bound; the others are compared as they come. Filled by the walk, then
// finished; used by one thread.
class TListedFiles {
public:
  static constexpr size_t kDefaultBudget = 32 * 1024 * 1024;
  explicit TListedFiles(size_t budgetBytes = kDefaultBudget) : FBudget(budgetBytes) {}

  struct TPlace {
    uint32_t NameAt;  // in the names held (piece and offset), each ended by a zero byte
    uint32_t Folder;  // in Folders()
  };
  struct TListed {
    TFileIndex Ino;
    union {
      int64_t Size;        // until the files are finished
      int64_t ChangedNs;   // once the files of its size were read: its change time then
    };
    union {
      TPlace Place;   // until the files of its size are read
      int32_t Class;  // after
    };
  };
  using TFiles = std::ranges::subrange<std::deque<TListed>::iterator>;
  // The files of one size.
  struct TGroup {
    int64_t Size;
    uint32_t First;
    uint32_t Count;
    bool Read = false;  // set by whoever reads them
  };

  // The walk's folder table, filled by the walk that adds the files.
  TFolderTable& Folders() { return FFolders; }

  // A file the walk visits in folder (its index in Folders()).
  void Add(uint32_t folder, const TSearchRec& file);
  // Once the walk is done: groups the files by size, each size's in the order met.
  void Finish();

  // The group of key's files; nullptr when none were kept.
  TGroup* Of(const TContentKey& key);
  // Its files, in the order the walk met them (a file of several names once for each)
  // until they are reordered.
  TFiles FilesOf(const TGroup& group);
  std::string NameOf(const TListed& file) const;

private:
  static constexpr size_t kNamePiece = 64 * 1024;

  TFolderTable FFolders;
  size_t FBudget;
  bool FFull = false;
  std::optional<TVolumeId> FDev;
  uint64_t FMountId = 0;
  // Both grow a piece at a time, never by copying all they hold.
  std::deque<TListed> FFiles;
  std::vector<std::string> FNames;  // pieces of kNamePiece bytes, no name across two
  std::vector<TGroup> FGroups;      // by size
};

}  // namespace hv
