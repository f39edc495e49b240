#include "tests/support/referencepass.h"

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
  int64_t Size;
  uint32_t Crc;
  hv::TFileStamp Stamp;
};

bool SameBytes(TContent& first, int fd, int64_t size) {
  hv::TFdHandle dir = hv::OpenFolder(first.Folder);
  hv::TFdHandle other = hv::OpenFileForRead(dir.Get(), first.Name, first.Ino, &first.Stamp);
  return other.Valid() && hv::CompareFiles(other.Get(), fd, size) == hv::TCompareResult::Equal;
}

}  // namespace

TReferenceResult ReferenceReplace(const std::string& dir) {
  TReferenceResult result;
  std::vector<TContent> contents;
  std::atomic<bool> stop{false};
  hv::WalkTree(dir, stop, [&](const hv::TWalkFolder& folder, const hv::TSearchRec& file) {
    ++result.Processed;
    const bool readOnly = (file.Attr & hv::faReadOnly) != 0;
    for (const TContent& c : contents)
      if (c.Dev == file.Dev && c.Ino == file.Ino) {
        if (!readOnly) ++result.Replaced;
        return;
      }
    hv::TFileStamp stamp;
    hv::TFdHandle fd = hv::OpenFileForRead(folder.Fd, file.Name, file.Ino, &stamp);
    uint32_t crc;
    if (!fd.Valid() || !hv::FileCRC(fd.Get(), crc)) return;
    for (TContent& c : contents) {
      if (c.Dev != file.Dev || c.Size != file.Size || c.Crc != crc || !SameBytes(c, fd.Get(), file.Size)) continue;
      if (readOnly) return;
      hv::TFdHandle firstDir = hv::OpenFolder(c.Folder);
      switch (hv::ReplaceByLink(firstDir.Get(), c.Name, c.Stamp, folder.Fd, file.Name, stamp)) {
        case hv::TReplaceResult::Replaced:
          ++result.Replaced;
          return;
        case hv::TReplaceResult::LinkLimit:
          c = TContent{*folder.Path, file.Name, file.Dev, file.Ino, file.Size, crc, stamp};
          return;
        case hv::TReplaceResult::CrossDevice:
          continue;
        case hv::TReplaceResult::Failed:
          return;
      }
    }
    contents.push_back(TContent{*folder.Path, file.Name, file.Dev, file.Ino, file.Size, crc, stamp});
  });
  return result;
}

}  // namespace hvtest
