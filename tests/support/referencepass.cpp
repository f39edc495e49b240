/*
 * Replaces the copies in a tree by links, searching a plain list from its start for every file.
 * WalkTree hands over one file at a time; ReferenceReplace looks first for its identity in the
 * list, then for a content that agrees in volume, size, checksum, bytes and owner. A match goes to
 * ReplaceByLink, and a file that matches nothing is appended. The list's order decides which first
 * file is taken, so entries are appended or overwritten in place, not moved.
 */
#include "tests/support/referencepass.h"

#include <vector>

#include "engine/filecontent.h"
#include "engine/replacebylink.h"
#include "engine/treewalk.h"
#include "platform/fileio.h"
#include "platform/findfile.h"

namespace hvtest {

namespace {

struct TContent {
  std::string Folder;  // full path, ending in "/"
  std::string Name;
  hv::TFileId Id;
  // False when the owner could not be read; no file is then linked to this content.
  bool OwnerKnown;
  hv::TOwner Owner;
  int64_t Size;
  uint32_t Crc;
  hv::TFileStamp Stamp;
};

hv::TFileId IdOf(const hv::TSearchRec& file) { return {file.Dev, file.Ino}; }

// first is not const, as opening it takes its stamp anew: ReplaceByLink later gets the stamp that
// belongs to the bytes compared here.
bool SameBytes(TContent& first, hv::TFile file, int64_t size) {
  hv::TDirHandle dir = hv::OpenFolder(first.Folder);
  hv::TFileHandle other = hv::OpenFileForRead(dir.Get(), first.Name, first.Id.Index, &first.Stamp);
  return other.Valid() && hv::CompareFiles(other.Get(), file, size) == hv::TCompareResult::Equal;
}

TContent ContentOf(const hv::TWalkFolder& folder, const hv::TSearchRec& file, uint32_t crc, const hv::TFileStamp& stamp) {
  TContent content{*folder.Path, file.Name, IdOf(file), false, {}, file.Size, crc, stamp};
  content.OwnerKnown = hv::OwnerOf(folder.Dir, file, content.Owner);
  return content;
}

bool IsFile(const hv::TSearchRec& e) { return e.Stated && (e.Attr & (hv::faDirectory | hv::faSymLink | hv::faSpecial)) == 0; }

// A leftover temporary name is spare when another name of its folder is the same file, or
// the name it was made for holds the same bytes.
bool LeftoverIsSpare(hv::TDir dir, const hv::TSearchRec& leftover, const std::vector<hv::TSearchRec>& entries) {
  if (!IsFile(leftover)) return false;
  for (const hv::TSearchRec& e : entries) {
    // Temporary names cannot vouch for one another: two leftovers of the same file would otherwise
    // each be removed on account of the other, and the file would be lost. This also keeps a
    // leftover from matching itself.
    if (!IsFile(e) || hv::IsTemporaryName(e.Name)) continue;
    if (IdOf(e) == IdOf(leftover)) return true;
    if (hv::TemporaryNameMadeFor(leftover.Name, e.Name) && e.Size == leftover.Size) {
      hv::TFileHandle a = hv::OpenFileForRead(dir, leftover.Name, leftover.Ino);
      hv::TFileHandle b = hv::OpenFileForRead(dir, e.Name, e.Ino);
      if (a.Valid() && b.Valid() && hv::CompareFiles(a.Get(), b.Get(), e.Size) == hv::TCompareResult::Equal) return true;
    }
  }
  return false;
}

}  // namespace

TReferenceResult ReferenceReplace(const std::string& dir) {
  TReferenceResult result;
  std::vector<TContent> contents;
  std::atomic<bool> stop{false};
  hv::TWalkEvents events;
  events.Leftover = [](const hv::TWalkFolder& folder, const hv::TSearchRec& leftover,
                       const std::vector<hv::TSearchRec>& entries) {
    if (LeftoverIsSpare(folder.Dir, leftover, entries)) hv::RemoveFileAt(folder.Dir, leftover.Name, leftover.Ino);
  };
  hv::WalkTree(dir, stop, [&](const hv::TWalkFolder& folder, const hv::TSearchRec& file) {
    ++result.Processed;
    const bool readOnly = (file.Attr & hv::faReadOnly) != 0;
    // A further name of a file already listed is linked already: it counts as replaced, unless it
    // is read-only, and nothing changes on disk.
    for (const TContent& c : contents)
      if (c.Id == IdOf(file)) {
        if (!readOnly) ++result.Replaced;
        return;
      }
    hv::TFileStamp stamp;
    hv::TFileHandle fd = hv::OpenFileForRead(folder.Dir, file.Name, file.Ino, &stamp);
    uint32_t crc;
    // A file that cannot be read stays counted in Processed, but later copies are not compared
    // with it.
    if (!fd.Valid() || !hv::FileCRC(fd.Get(), crc)) return;
    for (TContent& c : contents) {
      if (c.Id.Volume != file.Dev || c.Size != file.Size || c.Crc != crc) continue;
      if (!fd.Valid()) fd = hv::OpenFileForRead(folder.Dir, file.Name, file.Ino);
      if (!fd.Valid()) return;
      // An equal checksum is no proof of equal bytes. A first file that cannot be opened counts as
      // different too, and the search goes on.
      if (!SameBytes(c, fd.Get(), file.Size)) continue;
      // A read-only copy is left alone whoever owns the first file, and does not join the list
      // either.
      if (readOnly) return;
      hv::TOwner owner;
      // The search goes on after a different owner. If no later content fits, the file joins the
      // list, so the same bytes may stand there once per owner, and each owner's copies find their
      // own first file.
      if (!c.OwnerKnown || !hv::OwnerOf(folder.Dir, file, owner) || owner != c.Owner) continue;
      hv::TDirHandle firstDir = hv::OpenFolder(c.Folder);
      // Some systems will not replace a name whose file is open: the copy is let go (and
      // opened again should another content be tried).
      fd.Reset();
      switch (hv::ReplaceByLink(firstDir.Get(), c.Name, c.Stamp, folder.Dir, file.Name, stamp)) {
        case hv::TReplaceResult::Replaced:
          ++result.Replaced;
          return;
        case hv::TReplaceResult::LinkLimit:
          // The first file can take no more links, so this copy takes over its place in the list
          // and later copies are linked to it instead.
          c = ContentOf(folder, file, crc, stamp);
          return;
        case hv::TReplaceResult::CrossDevice:
          continue;
        default:
          return;
      }
    }
    contents.push_back(ContentOf(folder, file, crc, stamp));
  }, nullptr, &events);
  return result;
}

}  // namespace hvtest
