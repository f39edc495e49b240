#include "engine/replacepass.h"

#include <optional>
#include <string_view>
#include <vector>

#include "engine/contenthashes.h"
#include "engine/contentindex.h"
#include "engine/filecontent.h"
#include "engine/foldercache.h"
#include "engine/ntfsfile.h"
#include "engine/replacebylink.h"
#include "engine/treewalk.h"
#include "platform/fileio.h"

namespace hv {

namespace {

// Files up to this size are compared in memory; the contents kept for that are bounded.
// The contents met first (the oldest save slot's) are the ones most copies refer to, and
// a few MiB of them spare nearly every re-read; more only raise the peak memory.
constexpr int64_t kSmallFile = 16 * 1024;
constexpr int64_t kSmallCacheBytes = 2 * 1024 * 1024;
// Up to this many contents of one size, a larger file is compared with each directly.
constexpr size_t kCompareDirectly = 8;

TContentKey KeyOf(const TSearchRec& file) { return TContentKey{file.Dev, file.MountId, file.Size}; }

TLeftReason ReasonOfFailedRead() { return LastFailureWasChange() ? TLeftReason::Changed : TLeftReason::Unreadable; }

class TReplacePass {
public:
  TReplacePass(bool compress, TReplaceObserver& observer) : FCompress(compress), FObserver(observer) {}

  void File(const TWalkFolder& folder, const TSearchRec& file) {
    FLeft.reset();
    FOwnerDiffers = false;
    if (!MovedOut(folder.Index)) HandleFile(folder, file);
    if (FLeft) FObserver.FileLeft(*folder.Path + file.Name, *FLeft);
    FObserver.FileProcessed(++FProcessed);
  }

  // A temporary name of a killed run goes when another name of its folder holds the same
  // file, or the name it was made for holds equal bytes; else it stays, and is reported.
  void Leftover(const TWalkFolder& folder, const TSearchRec& leftover, const std::vector<TSearchRec>& entries) {
    if (leftover.Stated && (leftover.Attr & (faDirectory | faSymLink | faSpecial)) == 0 &&
        LeftoverIsSpare(folder.Dir, leftover, entries) && RemoveFileAt(folder.Dir, leftover.Name, leftover.Ino))
      return;
    FObserver.FileLeft(*folder.Path + leftover.Name, TLeftReason::Leftover);
  }

  void Unreadable(const std::string& path) { FObserver.FileLeft(path, TLeftReason::Unreadable); }

  int32_t Processed() const { return FProcessed; }
  TFolderTable& Folders() { return FFolders; }

private:
  void Leave(TLeftReason reason) {
    if (!FLeft) FLeft = reason;
  }

  bool LeftoverIsSpare(TDir dir, const TSearchRec& leftover, const std::vector<TSearchRec>& entries) {
    auto isFile = [](const TSearchRec& e) { return e.Stated && (e.Attr & (faDirectory | faSymLink | faSpecial)) == 0; };
    for (const TSearchRec& e : entries)
      if (isFile(e) && !IsTemporaryName(e.Name) && e.Dev == leftover.Dev && e.Ino == leftover.Ino) return true;
    for (const TSearchRec& e : entries) {
      if (!isFile(e) || e.Size != leftover.Size || !TemporaryNameMadeFor(leftover.Name, e.Name)) continue;
      TFileHandle a = OpenFileForRead(dir, leftover.Name, leftover.Ino);
      TFileHandle b = OpenFileForRead(dir, e.Name, e.Ino);
      if (a.Valid() && b.Valid() && CompareFiles(a.Get(), b.Get(), e.Size, FBuffers) == TCompareResult::Equal)
        return true;
    }
    return false;
  }

  // A folder moved out of the tree (or below one) is left alone from then on.
  bool MovedOut(uint32_t index) const {
    for (uint32_t i = index;; i = FFolders.Entries[i].Parent) {
      if (i < FMovedOut.size() && FMovedOut[i]) return true;
      if (i == 0) return false;
    }
  }

  // True when folder index is still reachable from the chosen folder by its path, as the
  // same folder. One open and one fstat: the check made before each replacement.
  bool StillInTree(uint32_t index) {
    if (MovedOut(index)) return false;
    if (!FRoot) FRoot = FFolderCache.Open(0);
    const TFolderTable::TEntry& entry = FFolders.Entries[index];
    const std::string& rootPath = FFolders.Entries[0].Path;
    if (FRoot && FolderStillAt(FRoot->Get(), entry.Path.substr(rootPath.size()), entry.Id))
      return true;
    if (FMovedOut.size() <= index) FMovedOut.resize(FFolders.Entries.size());
    FMovedOut[index] = true;
    FObserver.FileLeft(entry.Path, TLeftReason::MovedOut);
    return false;
  }

  // The folder of a recorded file, opened again from the root; one that can no longer be
  // reached there is told apart from one that cannot be opened.
  std::shared_ptr<const TDirHandle> OpenFolderOf(uint32_t index) {
    auto dir = FFolderCache.Open(index);
    if (!dir) StillInTree(index);
    return dir;
  }

  void HandleFile(const TWalkFolder& folder, const TSearchRec& file) {
    const size_t groupSize = FIndex.GroupSize(KeyOf(file));
    // No earlier content has this size: the file cannot be a copy, and is not read.
    if (groupSize == 0) {
      AddContent(folder, file, std::nullopt, nullptr);
      return;
    }
    // A further name of a file already recorded is a copy that is linked already.
    if (FIndex.FindInode(KeyOf(file), file.Ino) >= 0) {
      if ((file.Attr & faReadOnly) == 0) FObserver.DuplicateReplaced();
      return;
    }
    FCopyFile = OpenFileForRead(folder.Dir, file.Name, file.Ino, &FCopyStamp);
    if (!FCopyFile.Valid()) {
      Leave(ReasonOfFailedRead());
      return;
    }
    if (file.Size <= kSmallFile)
      HandleSmallFile(folder, file, FCopyFile.Get());
    else
      HandleLargeFile(folder, file, FCopyFile.Get(), groupSize);
    FCopyFile.Reset();
  }

  // A small file is read once into memory. A hash of the bytes picks the contents of
  // its size worth comparing (each is read for its hash once for the whole pass), and
  // only those are compared byte for byte.
  void HandleSmallFile(const TWalkFolder& folder, const TSearchRec& file, TFile fd) {
    if (!ReadWhole(fd, file.Size, FCopyBytes)) {
      Leave(ReasonOfFailedRead());
      return;
    }
    FCopyHash = HashOf(FCopyBytes);
    FHashes.HashWaiting(KeyOf(file), [&](uint32_t r) { return RecordHash(r); });
    const int64_t taken = FHashes.Find(KeyOf(file), FCopyHash, [&](uint32_t r) {
      const std::string* bytes = RecordBytes(r);
      if (!bytes || *bytes != FCopyBytes) return false;
      return TakeCopy(r, folder, file);
    });
    if (taken < 0) AddContent(folder, file, std::nullopt, &FCopyBytes);
  }

  static uint64_t HashOf(const std::string& bytes) { return std::hash<std::string_view>()(bytes); }

  std::optional<uint64_t> RecordHash(uint32_t r) {
    TFileCRCUnit& record = FIndex[r];
    if (!record.HashKnown) {
      const std::string* bytes = RecordBytes(r);
      if (!bytes) return std::nullopt;
      record.Hash = HashOf(*bytes);
      record.HashKnown = true;
    }
    return record.Hash;
  }

  void HandleLargeFile(const TWalkFolder& folder, const TSearchRec& file, TFile fd, size_t groupSize) {
    if (groupSize <= kCompareDirectly) {
      HandleByDirectComparison(folder, file, fd);
      return;
    }
    // Many contents share this size: the checksum picks the candidates to compare.
    uint32_t crc;
    if (!FileCRC(fd, crc, FBuffers)) {
      Leave(TLeftReason::Unreadable);
      return;
    }
    const int64_t taken = FIndex.FindInGroup(KeyOf(file), [&](uint32_t r) {
      // A replacement that was tried and failed has let go of the copy.
      if (!FCopyFile.Valid() || !RecordCRCMatches(r, crc)) return false;
      if (!SameContent(r, fd, file.Size)) return false;
      return TakeCopy(r, folder, file);
    });
    if (taken < 0) AddContent(folder, file, crc, nullptr);
  }

  // Few contents share this size: the file is compared with all of them at once, which
  // reads it once and each of them only up to its first difference, cheaper than
  // checksumming every byte.
  void HandleByDirectComparison(const TWalkFolder& folder, const TSearchRec& file, TFile fd) {
    std::vector<uint32_t> records;
    std::vector<TFileHandle> opened;
    FIndex.FindInGroup(KeyOf(file), [&](uint32_t r) {
      TFileCRCUnit& record = FIndex[r];
      auto dir = OpenFolderOf(record.Folder);
      TFileHandle first = dir ? OpenFileForRead(dir->Get(), record.Name, record.Ino, &record.Stamp) : TFileHandle();
      if (first.Valid()) {
        records.push_back(r);
        opened.push_back(std::move(first));
      }
      return false;
    });
    std::vector<TFile> others;
    for (const TFileHandle& handle : opened) others.push_back(handle.Get());
    std::vector<bool> equal;
    if (!CompareWithEach(fd, file.Size, others, equal, FBuffers)) {
      Leave(TLeftReason::Unreadable);
      return;
    }
    for (size_t i = 0; i < records.size(); ++i)
      if (equal[i] && TakeCopy(records[i], folder, file)) return;
    AddContent(folder, file, std::nullopt, nullptr);
  }

  // The file equals record r. The first equal content in order of discovery with the
  // copy's owner, group and permission bits takes the copy; false when the search should
  // go on to the next equal content (when every equal one lies across a mount boundary or
  // has other owners or permissions, the file is the first of its content for those).
  bool TakeCopy(uint32_t r, const TWalkFolder& folder, const TSearchRec& file) {
    // A read-only copy keeps its name and content; it is not a new content either.
    if (file.Attr & faReadOnly) {
      Leave(TLeftReason::ReadOnly);
      return true;
    }
    // Linked, the copy's name would give the first file's owner and mode to whoever
    // opens it, and the copy's owner and mode to the first file's name.
    const TFileCRCUnit& record = FIndex[r];
    TOwner owner;
    if (!record.OwnerKnown || !OwnerOf(folder.Dir, file, owner) || owner != record.Owner) {
      FOwnerDiffers = true;
      return false;
    }
    return Replace(r, folder, file);
  }

  // The content of small record r, read on first use; nullptr when it cannot be read.
  const std::string* RecordBytes(uint32_t r) {
    TFileCRCUnit& record = FIndex[r];
    auto dir = OpenFolderOf(record.Folder);
    if (!dir) return nullptr;
    // Held bytes serve only while the file is still as it was when they were read.
    TFileStamp now;
    if (record.BytesKnown && StampOf(dir->Get(), record.Name, now) && now == record.Stamp) return &record.Bytes;
    if (record.BytesKnown) FCachedBytes -= record.Size;
    record.BytesKnown = false;
    TFileHandle fd = OpenFileForRead(dir->Get(), record.Name, record.Ino, &record.Stamp);
    std::string& bytes = FCachedBytes + record.Size <= kSmallCacheBytes ? record.Bytes : FScratch;
    if (!fd.Valid() || !ReadWhole(fd.Get(), record.Size, bytes)) return nullptr;
    if (&bytes == &record.Bytes) {
      record.BytesKnown = true;
      FCachedBytes += record.Size;
    }
    return &bytes;
  }

  void AddContent(const TWalkFolder& folder, const TSearchRec& file, std::optional<uint32_t> crc,
                  const std::string* bytes) {
    if (FOwnerDiffers) Leave(TLeftReason::OwnerDiffers);
    TFileCRCUnit record;
    if (bytes) {
      record.Hash = FCopyHash;
      record.HashKnown = true;
      record.Stamp = FCopyStamp;
    }
    if (bytes && FCachedBytes + file.Size <= kSmallCacheBytes) {
      record.Bytes = *bytes;
      record.BytesKnown = true;
      FCachedBytes += file.Size;
    }
    record.Folder = folder.Index;
    record.Name = file.Name;
    record.Ino = file.Ino;
    record.OwnerKnown = OwnerOf(folder.Dir, file, record.Owner);
    record.Size = file.Size;
    record.CRC = crc.value_or(0);
    record.CRCKnown = crc.has_value();
    const uint32_t index = FIndex.Add(KeyOf(file), std::move(record));
    if (bytes)
      FHashes.AddHashed(KeyOf(file), FCopyHash, index);
    else if (file.Size <= kSmallFile)
      FHashes.AddUnhashed(KeyOf(file), index);
    if (FCompress && (file.Attr & faCompressed) == 0 && StillInTree(folder.Index))
      SetFileCompressionAt(folder.Dir, file.Name, true);
  }

  bool RecordCRCMatches(uint32_t r, uint32_t crc) {
    TFileCRCUnit& record = FIndex[r];
    if (!record.CRCKnown) {
      auto dir = OpenFolderOf(record.Folder);
      TFileHandle fd = dir ? OpenFileForRead(dir->Get(), record.Name, record.Ino, &record.Stamp) : TFileHandle();
      if (!fd.Valid() || !FileCRC(fd.Get(), record.CRC, FBuffers)) return false;
      record.CRCKnown = true;
    }
    return record.CRC == crc;
  }

  bool SameContent(uint32_t r, TFile fd, int64_t size) {
    TFileCRCUnit& record = FIndex[r];
    auto dir = OpenFolderOf(record.Folder);
    TFileHandle first = dir ? OpenFileForRead(dir->Get(), record.Name, record.Ino, &record.Stamp) : TFileHandle();
    return first.Valid() && CompareFiles(first.Get(), fd, size, FBuffers) == TCompareResult::Equal;
  }

  // Links the copy's name to record r; false when the search should go on to the next
  // equal content.
  bool Replace(uint32_t r, const TWalkFolder& folder, const TSearchRec& file) {
    TFileCRCUnit& record = FIndex[r];
    // Both folders must still lie inside the chosen folder: a replacement through a
    // handle of a folder moved away would change files outside it.
    if (!StillInTree(folder.Index)) return true;
    const bool firstInTree = record.Folder == folder.Index || StillInTree(record.Folder);
    auto firstDir = firstInTree ? OpenFolderOf(record.Folder) : nullptr;
    if (!firstDir) {
      // The first file is out of reach: this copy is the one later copies link to.
      TakeOver(r, folder, file);
      return true;
    }
    // The copy's bytes are compared: it is let go, as some systems will not replace a
    // name whose file is open.
    FCopyFile.Reset();
    switch (ReplaceByLink(firstDir->Get(), record.Name, record.Stamp, folder.Dir, file.Name, FCopyStamp)) {
      case TReplaceResult::Replaced:
        FObserver.DuplicateReplaced();
        return true;
      case TReplaceResult::LinkLimit:
        // The first file takes no more names: this copy stays and is the one later copies
        // of the content link to.
        TakeOver(r, folder, file);
        Leave(TLeftReason::LinkLimit);
        return true;
      case TReplaceResult::CrossDevice:
        // Another mount, where the mount was not told apart: try the next equal content.
        Leave(TLeftReason::OtherMount);
        return false;
      case TReplaceResult::Changed:
        Leave(TLeftReason::Changed);
        return true;
      case TReplaceResult::Immutable:
        Leave(TLeftReason::Immutable);
        return true;
      case TReplaceResult::ReadOnly:
        Leave(TLeftReason::ReadOnly);
        return true;
      case TReplaceResult::Failed:
        Leave(TLeftReason::Unreadable);
        return true;
    }
    return true;
  }

  void TakeOver(uint32_t r, const TWalkFolder& folder, const TSearchRec& file) {
    TFileCRCUnit& record = FIndex[r];
    record.Folder = folder.Index;
    record.Name = file.Name;
    FIndex.SetInode(r, KeyOf(file), file.Ino);
    record.Stamp = FCopyStamp;
  }

  bool FCompress;
  TReplaceObserver& FObserver;
  TContentIndex FIndex;
  TContentHashes FHashes;  // the small contents of FIndex, by the hash of their bytes
  TFolderTable FFolders;
  TFolderCache FFolderCache{FFolders};
  std::shared_ptr<const TDirHandle> FRoot;  // the chosen folder, as the walk met it
  std::vector<bool> FMovedOut;             // by folder index
  std::optional<TLeftReason> FLeft;        // why the file being handled is left alone
  bool FOwnerDiffers = false;              // it equals a content of other owner or mode
  int32_t FProcessed = 0;
  TReadBuffers FBuffers;
  TFileHandle FCopyFile;  // the file being handled, open while it is compared
  TFileStamp FCopyStamp;  // of the file being handled, taken before it was read
  uint64_t FCopyHash = 0;
  std::string FCopyBytes;
  std::string FScratch;
  int64_t FCachedBytes = 0;
};

}  // namespace

int32_t OptimizeFolder(const std::string& dir, bool compress, TReplaceObserver& observer,
                       const std::atomic<bool>& stop) {
  TReplacePass pass(compress, observer);
  TWalkEvents events;
  events.Unreadable = [&](const std::string& path) { pass.Unreadable(path); };
  events.Leftover = [&](const TWalkFolder& folder, const TSearchRec& leftover, const std::vector<TSearchRec>& entries) {
    pass.Leftover(folder, leftover, entries);
  };
  WalkTree(
      dir, stop, [&](const TWalkFolder& folder, const TSearchRec& file) { pass.File(folder, file); },
      &pass.Folders(), &events);
  return pass.Processed();
}

}  // namespace hv
