#include "engine/contentclasses.h"

#include <algorithm>
#include <unordered_set>

#include "engine/filecontent.h"

namespace hv {

namespace {

// Files read side by side at once: each holds a handle open while its key is read (a
// small-file tree of a million files has a few hundred files of each size).
constexpr size_t kFilesAtOnce = 256;
// Classes a batch carries on to the next, one file of each read again.
constexpr size_t kClassesCarried = 64;

}  // namespace

std::optional<TContentClasses::TClassOf> TContentClasses::Find(const TContentKey& key, TFileIndex ino) {
  TListedFiles::TGroup* group = FListed.Of(key);
  if (!group) return std::nullopt;
  const TListedFiles::TFiles files = FListed.FilesOf(*group);
  if (!group->Read) {
    group->Read = true;
    Sort(files, key.Size);
  }
  const auto at = std::lower_bound(files.begin(), files.end(), ino,
                                   [](const TListedFiles::TListed& f, TFileIndex i) { return f.Ino < i; });
  if (at == files.end() || at->Ino != ino || at->Class == kNoClass) return std::nullopt;
  return TClassOf{at->Class, at->ChangedNs};
}

void TContentClasses::Restamp(const TContentKey& key, TFileIndex ino, int64_t fromNs, int64_t toNs) {
  TListedFiles::TGroup* group = FListed.Of(key);
  if (!group || !group->Read) return;
  const TListedFiles::TFiles files = FListed.FilesOf(*group);
  auto at = std::lower_bound(files.begin(), files.end(), ino,
                             [](const TListedFiles::TListed& f, TFileIndex i) { return f.Ino < i; });
  // A file of several names is listed once for each.
  for (; at != files.end() && at->Ino == ino; ++at)
    if (at->Class != kNoClass && at->ChangedNs == fromNs) at->ChangedNs = toNs;
}

// Reads the files of one size and stores each one's class and stamp in its place, the
// files then ordered by inode.
void TContentClasses::Sort(TListedFiles::TFiles files, int64_t size) {
  struct TRead {
    TFileIndex Ino;
    int64_t ChangedNs;
    int32_t Class;
  };
  std::vector<TRead> read;
  // A file of several names is read once.
  std::vector<const TListedFiles::TListed*> members;
  std::unordered_set<TFileIndex> seen;
  for (const TListedFiles::TListed& file : files)
    if (seen.insert(file.Ino).second) members.push_back(&file);

  struct TCarried {
    const TListedFiles::TListed* File;
    TFileStamp Stamp;
    int32_t Class;
  };
  std::vector<TCarried> carried;
  // Opened by its path below the root: the files of a size lie in folders all over the
  // tree, too many to keep open. A name that leads elsewhere now (through a folder moved
  // or swapped for a link) is not the file listed, which the open tells by its inode.
  const TFolderTable& folders = FListed.Folders();
  const std::shared_ptr<const TDirHandle> root = FRoot.Open(0);
  auto open = [&](const TListedFiles::TListed& file, TFileStamp& stamp) {
    return OpenFileForRead(root->Get(), folders.RelativePathOf(file.Place.Folder) + FListed.NameOf(file), file.Ino,
                           &stamp);
  };
  int32_t nextClass = 0;
  for (size_t next = 0; root && members.size() > 1 && next < members.size() && !FStop;) {
    std::vector<TFileHandle> handles;
    std::vector<TFile> fds;
    std::vector<TFileStamp> stamps;
    // One file of each class met so far comes first, as it was read then.
    bool carriedAsRead = true;
    for (const TCarried& c : carried) {
      TFileStamp stamp;
      handles.push_back(open(*c.File, stamp));
      carriedAsRead = handles.back().Valid() && stamp == c.Stamp;
      if (!carriedAsRead) break;
      fds.push_back(handles.back().Get());
    }
    if (!carriedAsRead) break;
    std::vector<const TListedFiles::TListed*> batch;
    while (fds.size() < kFilesAtOnce && next < members.size()) {
      const TListedFiles::TListed& file = *members[next++];
      TFileStamp stamp;
      TFileHandle fd = open(file, stamp);
      if (!fd.Valid() || stamp.Size != size) continue;
      fds.push_back(fd.Get());
      handles.push_back(std::move(fd));
      stamps.push_back(stamp);
      batch.push_back(&file);
    }
    std::vector<int32_t> classes;
    SortIntoClasses(fds, size, classes, &FStop);
    const size_t carriedCount = carried.size();
    // A carried file that no longer reads as its class leaves the batch's classes unsure.
    bool sure = true;
    for (size_t i = 0; i < carriedCount; ++i) sure = sure && classes[i] == static_cast<int32_t>(i);
    if (!sure) break;
    std::vector<int32_t> classOfFirst(fds.size(), kNoClass);
    for (size_t i = 0; i < carriedCount; ++i) classOfFirst[i] = carried[i].Class;
    for (size_t j = 0; j < batch.size(); ++j) {
      const size_t i = carriedCount + j;
      const int32_t first = classes[i];
      if (first == kNoClass) continue;
      if (first == static_cast<int32_t>(i)) {
        classOfFirst[i] = nextClass++;
        carried.push_back(TCarried{batch[j], stamps[j], classOfFirst[i]});
      }
      read.push_back(TRead{batch[j]->Ino, stamps[j].ChangedNs, classOfFirst[static_cast<size_t>(first)]});
    }
    // A class that cannot be carried on could not be told in the next batch.
    if (carried.size() > kClassesCarried) break;
  }
  // Where each file lies is not needed any more: what was read takes its place.
  std::sort(read.begin(), read.end(), [](const TRead& a, const TRead& b) { return a.Ino < b.Ino; });
  std::sort(files.begin(), files.end(),
            [](const TListedFiles::TListed& a, const TListedFiles::TListed& b) { return a.Ino < b.Ino; });
  for (TListedFiles::TListed& file : files) {
    const auto at =
        std::lower_bound(read.begin(), read.end(), file.Ino, [](const TRead& r, TFileIndex i) { return r.Ino < i; });
    if (at != read.end() && at->Ino == file.Ino) {
      file.ChangedNs = at->ChangedNs;
      file.Class = at->Class;
    } else {
      file.ChangedNs = 0;
      file.Class = kNoClass;
    }
  }
}

}  // namespace hv
