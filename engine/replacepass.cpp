#include "engine/replacepass.h"

#include <optional>

#include "engine/contentindex.h"
#include "engine/filecontent.h"
#include "engine/foldercache.h"
#include "engine/ntfsfile.h"
#include "engine/replacebylink.h"
#include "engine/treewalk.h"

namespace hv {

namespace {

class TReplacePass {
public:
  TReplacePass(bool compress, TReplaceObserver& observer) : FCompress(compress), FObserver(observer) {}

  void File(const TWalkFolder& folder, const TSearchRec& file) {
    HandleFile(folder, file);
    FObserver.FileProcessed(++FProcessed);
  }

  int32_t Processed() const { return FProcessed; }
  TFolderTable& Folders() { return FFolders; }

private:
  void HandleFile(const TWalkFolder& folder, const TSearchRec& file) {
    const size_t groupSize = FIndex.GroupSize(file.Dev, file.Size);
    if (groupSize == 0) {
      AddContent(folder, file, std::nullopt);
      return;
    }
    const bool readOnly = (file.Attr & faReadOnly) != 0;
    // A further name of a file already recorded is a copy that is linked already.
    if (FIndex.FindInGroup(file.Dev, file.Size, [&](uint32_t r) { return FIndex[r].Ino == file.Ino; }) >= 0) {
      if (!readOnly) FObserver.DuplicateReplaced();
      return;
    }
    TFdHandle fd = OpenFileForRead(folder.Fd, file.Name, file.Ino);
    if (!fd.Valid()) return;  // unreadable: left as it is
    std::optional<uint32_t> crc;
    if (groupSize > 1) {
      // Several contents share this size: the checksum picks the candidates to compare.
      uint32_t value;
      if (!FileCRC(fd.Get(), value)) return;
      crc = value;
    }
    // The first equal content in order of discovery takes the copy. When every equal one
    // lies across a mount boundary, the file is the first of its content on this side.
    const int64_t taken = FIndex.FindInGroup(file.Dev, file.Size, [&](uint32_t r) {
      if (crc && !RecordCRCMatches(r, *crc)) return false;
      if (!SameContent(r, fd.Get(), file.Size)) return false;
      // A read-only copy keeps its name and content; it is not a new content either.
      return readOnly || Replace(r, folder, file);
    });
    if (taken < 0) AddContent(folder, file, crc);
  }

  void AddContent(const TWalkFolder& folder, const TSearchRec& file, std::optional<uint32_t> crc) {
    TFileCRCUnit record;
    record.Folder = folder.Index;
    record.Name = file.Name;
    record.Ino = file.Ino;
    record.Size = file.Size;
    record.CRC = crc.value_or(0);
    record.CRCKnown = crc.has_value();
    FIndex.Add(file.Dev, std::move(record));
    if (FCompress && !HasCompressionFlag(folder.Fd, file.Name)) SetFileCompressionAt(folder.Fd, file.Name, true);
  }

  bool RecordCRCMatches(uint32_t r, uint32_t crc) {
    TFileCRCUnit& record = FIndex[r];
    if (!record.CRCKnown) {
      const int dir = FFolderCache.Open(record.Folder);
      TFdHandle fd = dir < 0 ? TFdHandle() : OpenFileForRead(dir, record.Name, record.Ino);
      if (!fd.Valid() || !FileCRC(fd.Get(), record.CRC)) return false;
      record.CRCKnown = true;
    }
    return record.CRC == crc;
  }

  bool SameContent(uint32_t r, int fd, int64_t size) {
    const TFileCRCUnit& record = FIndex[r];
    const int dir = FFolderCache.Open(record.Folder);
    TFdHandle first = dir < 0 ? TFdHandle() : OpenFileForRead(dir, record.Name, record.Ino);
    return first.Valid() && CompareFiles(first.Get(), fd, size) == TCompareResult::Equal;
  }

  // Links the copy's name to record r; false when the search should go on to the next
  // equal content.
  bool Replace(uint32_t r, const TWalkFolder& folder, const TSearchRec& file) {
    TFileCRCUnit& record = FIndex[r];
    const int firstDir = FFolderCache.Open(record.Folder);
    if (firstDir < 0) return true;
    switch (ReplaceByLink(firstDir, record.Name, record.Ino, folder.Fd, file.Name, file.Ino)) {
      case TReplaceResult::Replaced:
        FObserver.DuplicateReplaced();
        return true;
      case TReplaceResult::LinkLimit:
        // The first file takes no more names: this copy stays and is the one later copies
        // of the content link to.
        record.Folder = folder.Index;
        record.Name = file.Name;
        record.Ino = file.Ino;
        return true;
      case TReplaceResult::CrossDevice:
        // Another mount of the same file system: try the next equal content.
        return false;
      case TReplaceResult::Failed:
        return true;
    }
    return true;
  }

  bool FCompress;
  TReplaceObserver& FObserver;
  TContentIndex FIndex;
  TFolderTable FFolders;
  TFolderCache FFolderCache{FFolders};
  int32_t FProcessed = 0;
};

}  // namespace

int32_t OptimizeFolder(const std::string& dir, bool compress, TReplaceObserver& observer,
                       const std::atomic<bool>& stop) {
  TReplacePass pass(compress, observer);
  WalkTree(
      dir, stop, [&](const TWalkFolder& folder, const TSearchRec& file) { pass.File(folder, file); },
      &pass.Folders());
  return pass.Processed();
}

}  // namespace hv
