#include "engine/splitname.h"

#include <vector>

#include "engine/copyreplace.h"
#include "engine/filecontent.h"
#include "engine/replacebylink.h"
#include "platform/fileio.h"
#include "platform/filecopy.h"

namespace hv {

namespace {

TSplitOutcome Left(TLeftReason reason) { return TSplitOutcome{TSplitResult::Left, reason}; }

// The new file, named by its temporary name once it is complete (or at once where the
// system has no unnamed files); the name is removed when this goes out of scope, but only
// while it still holds the file made here, and, once KeepIfWrittenSince was told its
// stamp, only while its bytes are as stamped.
class TNewFile {
public:
  TNewFile(TDir dir, std::string name, TNewFileHandle file)
      : FDir(dir), FName(std::move(name)), FFile(std::move(file.File)) {
    if (file.Named) Named();
  }
  ~TNewFile() {
    FFile.Reset();
    if (!FNamed) return;
    TFileStamp now;
    if (FMade.Ino != 0 && (!StampOf(FDir, FName, now) || !SameBytes(now, FMade))) return;
    RemoveFileAt(FDir, FName, FIno);
  }
  // A save written through the name while the new file held it, and put back under the
  // temporary name by the way back, is the newest bytes: they stay, for a later run.
  void KeepIfWrittenSince(const TFileStamp& made) { FMade = made; }
  TNewFile(const TNewFile&) = delete;
  TNewFile& operator=(const TNewFile&) = delete;

  TFile Get() const { return FFile.Get(); }
  void Close() { FFile.Reset(); }
  const std::string& Name() const { return FName; }
  TFileIndex Ino() const { return FIno; }
  // Gives the file its temporary name, another one where that is taken.
  bool Name(const std::string& madeFor) {
    for (int attempt = 0; !FNamed && attempt < 16; ++attempt) {
      if (NameNewFile(FDir, FFile.Get(), FName)) return Named();
      TFileStamp taken;
      if (!StampOf(FDir, FName, taken)) return false;  // refused for another reason than the name
      FName = MakeTemporaryName(madeFor);
    }
    return FNamed;
  }

private:
  bool Named() {
    TFileStamp stamp;
    FNamed = StampOf(FDir, FName, stamp);
    FIno = stamp.Ino;
    return FNamed;
  }

  TDir FDir;
  std::string FName;
  TFileHandle FFile;
  bool FNamed = false;
  TFileIndex FIno = 0;
  TFileStamp FMade;
};

TNewFileHandle CreateBeside(TDir dir, const std::string& name, std::string& temporary) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary = MakeTemporaryName(name);
    TNewFileHandle file = CreateNewFileIn(dir, temporary);
    if (file.File.Valid()) return file;
    TFileStamp taken;
    if (!StampOf(dir, temporary, taken)) break;  // refused for another reason than the name
  }
  return TNewFileHandle();
}

// The names of the shared file id that a replacement left beside name under a temporary
// name made for it (one that found a save written into both the shared file and the new
// file meanwhile, and so could neither finish nor put the names back): the shared file
// has another name, so they hold nothing that would be lost.
void RemoveSpareNames(TDir dir, const std::string& name, const TFileId& id) {
  std::vector<TSearchRec> entries;
  if (!ListFolder(dir, entries)) return;
  for (const TSearchRec& entry : entries)
    if (entry.Stated && TemporaryNameMadeFor(entry.Name, name) && entry.Dev == id.Volume && entry.Ino == id.Index &&
        entry.Links >= 2 && (entry.Attr & (faDirectory | faSymLink | faSpecial)) == 0)
      RemoveFileAt(dir, entry.Name, entry.Ino);
}

// The new file's bytes: a clone where one serves, else a copy written out and compared
// byte for byte with the shared file.
bool GiveBytes(TFile from, TFile to, int64_t size, const TSplitOptions& options) {
  if (!PrepareNewFile(from, to, options.KeepCompression)) return false;
  if (options.Clone && CloneFileData(from, to)) return true;
  if (!CopyFileData(from, to) || !FlushFileData(to)) return false;
  if (CompareFiles(from, to, size) == TCompareResult::Equal) return true;
  NoteChange();  // read while another program wrote it
  return false;
}

}  // namespace

TSplitOutcome SplitName(TDir dir, const std::string& name, const TFileId& id, const TSplitOptions& options) {
  TSearchRec entry;
  entry.Name = name;
  if (!StatEntry(dir, name, entry) || (entry.Attr & (faDirectory | faSymLink | faSpecial)) != 0 ||
      entry.Dev != id.Volume || entry.Ino != id.Index)
    return Left(TLeftReason::Changed);
  // Its other names went meanwhile: it is a file of its own already.
  if (entry.Links == 1) return TSplitOutcome{TSplitResult::NotShared, {}};
  if ((entry.Attr & faReadOnly) && !ReadOnlyNamesCanBeSplit()) return Left(TLeftReason::ReadOnly);
  TFileStamp shared;
  TFileHandle from = OpenFileForRead(dir, name, id.Index, &shared);
  if (!from.Valid()) return Left(ReasonOfLastFailure());
  std::string temporary;
  TNewFileHandle made = CreateBeside(dir, name, temporary);
  if (!made.File.Valid()) return Left(ReasonOfLastFailure());
  TNewFile copy(dir, temporary, std::move(made));
  // A compressed file that is to be uncompressed and was not (the system cannot) is
  // copied: a clone would share its compressed data.
  TSplitOptions how = options;
  if (how.Clone && !how.KeepCompression && IsOpenFileStoredCompressed(from.Get(), entry)) how.Clone = false;
  if (!GiveBytes(from.Get(), copy.Get(), shared.Size, how) || !CopyFileLooks(from.Get(), copy.Get()))
    return Left(ReasonOfLastFailure());
  // Named only now, complete: a temporary name beside the name always holds its bytes.
  if (!copy.Name(name)) return Left(ReasonOfLastFailure());
  copy.Close();
  from.Reset();
  // The bytes given are the shared file's as stamped when it was opened: a write since
  // then shows in its stamp, which the replacement checks before the exchange.
  TFileStamp fresh;
  if (!StampOf(dir, copy.Name(), fresh) || fresh.Ino != copy.Ino() || fresh.Size != shared.Size)
    return Left(TLeftReason::Changed);
  const TReplaceResult result = GiveNewFileTheName(dir, copy.Name(), fresh, name, shared, MakeTemporaryName);
  if (result == TReplaceResult::Replaced) return TSplitOutcome{TSplitResult::Split, {}};
  copy.KeepIfWrittenSince(fresh);
  if (result == TReplaceResult::Changed) RemoveSpareNames(dir, name, id);
  return Left(result == TReplaceResult::Changed ? TLeftReason::Changed : ReasonOfRefusal(result));
}

}  // namespace hv
