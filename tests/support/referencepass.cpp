#include "tests/support/referencepass.h"

#include <unistd.h>

#include <vector>

#include "engine/filecontent.h"
#include "engine/replacebylink.h"
#include "engine/treewalk.h"
#include "platform/findfile.h"

namespace hvtest {

namespace {

struct TContent {
  std::string Folder;  // full path, ending in "/"
  std::string Name;
  dev_t Dev;
  ino_t Ino;
  uid_t Uid;
  gid_t Gid;
  mode_t Mode;
  int64_t Size;
  uint32_t Crc;
  hv::TFileStamp Stamp;
};

bool SameBytes(TContent& first, int fd, int64_t size) {
  hv::TFdHandle dir = hv::OpenFolder(first.Folder);
  hv::TFdHandle other = hv::OpenFileForRead(dir.Get(), first.Name, first.Ino, &first.Stamp);
  return other.Valid() && hv::CompareFiles(other.Get(), fd, size) == hv::TCompareResult::Equal;
}

TContent ContentOf(const hv::TWalkFolder& folder, const hv::TSearchRec& file, uint32_t crc, const hv::TFileStamp& stamp) {
  return TContent{*folder.Path, file.Name, file.Dev, file.Ino, file.Uid, file.Gid, file.Mode & 07777, file.Size, crc, stamp};
}

bool IsFile(const hv::TSearchRec& e) { return e.Stated && (e.Attr & (hv::faDirectory | hv::faSymLink | hv::faSpecial)) == 0; }

// A leftover temporary name is spare when another name of its folder is the same file, or
// the name it was made for holds the same bytes.
bool LeftoverIsSpare(int dir, const hv::TSearchRec& leftover, const std::vector<hv::TSearchRec>& entries) {
  if (!IsFile(leftover)) return false;
  for (const hv::TSearchRec& e : entries) {
    if (!IsFile(e) || hv::IsTemporaryName(e.Name)) continue;
    if (e.Ino == leftover.Ino) return true;
    if (hv::TemporaryNameMadeFor(leftover.Name, e.Name) && e.Size == leftover.Size) {
      hv::TFdHandle a = hv::OpenFileForRead(dir, leftover.Name, leftover.Ino);
      hv::TFdHandle b = hv::OpenFileForRead(dir, e.Name, e.Ino);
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
    if (LeftoverIsSpare(folder.Dir, leftover, entries)) ::unlinkat(folder.Dir, leftover.Name.c_str(), 0);
  };
  hv::WalkTree(dir, stop, [&](const hv::TWalkFolder& folder, const hv::TSearchRec& file) {
    ++result.Processed;
    const bool readOnly = (file.Attr & hv::faReadOnly) != 0;
    for (const TContent& c : contents)
      if (c.Dev == file.Dev && c.Ino == file.Ino) {
        if (!readOnly) ++result.Replaced;
        return;
      }
    hv::TFileStamp stamp;
    hv::TFdHandle fd = hv::OpenFileForRead(folder.Dir, file.Name, file.Ino, &stamp);
    uint32_t crc;
    if (!fd.Valid() || !hv::FileCRC(fd.Get(), crc)) return;
    for (TContent& c : contents) {
      if (c.Dev != file.Dev || c.Size != file.Size || c.Crc != crc || !SameBytes(c, fd.Get(), file.Size)) continue;
      if (readOnly) return;
      if (c.Uid != file.Uid || c.Gid != file.Gid || c.Mode != (file.Mode & 07777)) continue;
      hv::TFdHandle firstDir = hv::OpenFolder(c.Folder);
      switch (hv::ReplaceByLink(firstDir.Get(), c.Name, c.Stamp, folder.Dir, file.Name, stamp)) {
        case hv::TReplaceResult::Replaced:
          ++result.Replaced;
          return;
        case hv::TReplaceResult::LinkLimit:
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
