#pragma once
#include <cstdint>
#include <optional>
#include <deque>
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
// the place of where a file lies. Kept compact (a few dozen bytes a file, the names side
// by side): only the files on the mount of the first file met are kept, the rare others
// are compared as they come. Filled by the walk, then finished; used by one thread.
class TListedFiles {
public:
  // Where a file lies until the files of its key are read, what they showed after.
  static constexpr int32_t kNotRead = -2;
  struct TListed {
    int64_t Size;
    TFileIndex Ino;
    struct TPlace {
      uint32_t NameAt;  // in the names held, each ended by a zero byte
      uint32_t Folder;  // in Folders()
    };
    union {
      TPlace Place;        // while Class is kNotRead
      int64_t ModifiedNs;  // once it is read: the file's stamp then
    };
    int32_t Class = kNotRead;
    uint32_t Piece = 0;  // of the names held, with Place
  };

  // The walk's folder table, filled by the walk that adds the files.
  TFolderTable& Folders() { return FFolders; }
  const TFolderTable& Folders() const { return FFolders; }

  // A file the walk visits in folder (its index in Folders()).
  void Add(uint32_t folder, const TSearchRec& file);
  // Once the walk is done: sorts the files by size, each size's in the order met.
  void Finish();

  // The files of key, in the order the walk met them (a file of several names once for
  // each) until they are reordered; empty when none were kept.
  using TFiles = std::ranges::subrange<std::deque<TListed>::iterator>;
  TFiles Of(const TContentKey& key);
  std::string NameOf(const TListed& file) const;

private:
  TFolderTable FFolders;
  static constexpr size_t kNamePiece = 64 * 1024;
  std::optional<TVolumeId> FDev;
  uint64_t FMountId = 0;
  // Both grow a piece at a time, never by copying all they hold: a tree of a million
  // files keeps tens of megabytes here.
  std::deque<TListed> FFiles;
  std::vector<std::string> FNames;  // pieces of kNamePiece bytes, no name across two
};

}  // namespace hv
