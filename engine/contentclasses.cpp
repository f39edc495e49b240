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
    ReadClasses(files, key.Size);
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

namespace {

// A file of several names is read once.
std::vector<const TListedFiles::TListed*> OneNamePerFile(const TListedFiles::TFiles& files) {
  std::vector<const TListedFiles::TListed*> members;
  std::unordered_set<TFileIndex> seen;
  for (const TListedFiles::TListed& file : files)
    if (seen.insert(file.Ino).second) members.push_back(&file);
  return members;
}

// The files of one key as they are read, a batch at a time: the first file of each
// class met so far (carried into each batch, as it was read then) and the class each
// file read was found in.
struct TReading {
  struct TCarried {
    const TListedFiles::TListed* File;
    TFileStamp Stamp;
    int32_t Class;
  };
  struct TRead {
    TFileIndex Ino;
    int64_t ChangedNs;
    int32_t Class;
  };
  // One batch, opened: the carried files first, then the batch's own.
  struct TBatch {
    std::vector<TFileHandle> Handles;
    std::vector<TFile> Fds;
    std::vector<TFileStamp> Stamps;                   // of the batch's own files
    std::vector<const TListedFiles::TListed*> Files;  // the batch's own files
  };
  std::vector<TCarried> Carried;
  std::vector<TRead> Read;
  int32_t NextClass = 0;
};

// Opened by its path below the root: the files of a size lie in folders all over the
// tree, too many to keep open. A name that leads elsewhere now (through a folder moved
// or swapped for a link) is not the file listed, which the open tells by its inode.
TFileHandle OpenListed(TListedFiles& listed, TDir root, const TListedFiles::TListed& file, TFileStamp& stamp) {
  return OpenFileForRead(root, listed.Folders().RelativePathOf(file.Place.Folder) + listed.NameOf(file), file.Ino,
                         &stamp);
}

// Opens the next batch: the carried files, each still as it was read (false when one is
// not: no class can be told from then on), then files from next on up to the batch's size.
bool OpenBatch(TListedFiles& listed, TDir root, const std::vector<const TListedFiles::TListed*>& members,
               size_t& next, int64_t size, const TReading& reading, TReading::TBatch& batch) {
  for (const TReading::TCarried& c : reading.Carried) {
    TFileStamp stamp;
    batch.Handles.push_back(OpenListed(listed, root, *c.File, stamp));
    if (!batch.Handles.back().Valid() || stamp != c.Stamp) return false;
    batch.Fds.push_back(batch.Handles.back().Get());
  }
  while (batch.Fds.size() < kFilesAtOnce && next < members.size()) {
    const TListedFiles::TListed& file = *members[next++];
    TFileStamp stamp;
    TFileHandle fd = OpenListed(listed, root, file, stamp);
    if (!fd.Valid() || stamp.Size != size) continue;
    batch.Fds.push_back(fd.Get());
    batch.Handles.push_back(std::move(fd));
    batch.Stamps.push_back(stamp);
    batch.Files.push_back(&file);
  }
  return true;
}

// Folds the classes a batch was read into (classes[i]: the batch's first file of equal
// bytes, or kNoClass) into the classes carried: false when a carried file no longer reads
// as its class, which leaves the batch's classes unsure.
bool FoldBatch(const TReading::TBatch& batch, const std::vector<int32_t>& classes, TReading& reading) {
  const size_t carriedCount = reading.Carried.size();
  for (size_t i = 0; i < carriedCount; ++i)
    if (classes[i] != static_cast<int32_t>(i)) return false;
  std::vector<int32_t> classOfFirst(batch.Fds.size(), kNoClass);
  for (size_t i = 0; i < carriedCount; ++i) classOfFirst[i] = reading.Carried[i].Class;
  for (size_t j = 0; j < batch.Files.size(); ++j) {
    const size_t i = carriedCount + j;
    const int32_t first = classes[i];
    if (first == kNoClass) continue;
    if (first == static_cast<int32_t>(i)) {
      classOfFirst[i] = reading.NextClass++;
      reading.Carried.push_back(TReading::TCarried{batch.Files[j], batch.Stamps[j], classOfFirst[i]});
    }
    reading.Read.push_back(
        TReading::TRead{batch.Files[j]->Ino, batch.Stamps[j].ChangedNs, classOfFirst[static_cast<size_t>(first)]});
  }
  return true;
}

// Where each file lies is not needed any more: what was read takes its place, the files
// then ordered by inode.
void StoreClasses(TListedFiles::TFiles files, std::vector<TReading::TRead>& read) {
  using TRead = TReading::TRead;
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

}  // namespace

// A batch at a time: the files of the batch, after the first file of each class met so
// far, are read side by side (SortIntoClasses) and their classes folded into those.
void TContentClasses::ReadClasses(TListedFiles::TFiles files, int64_t size) {
  const std::vector<const TListedFiles::TListed*> members = OneNamePerFile(files);
  TReading reading;
  const std::shared_ptr<const TDirHandle> root = FRoot.Open(0);
  for (size_t next = 0; root && members.size() > 1 && next < members.size() && !FStop;) {
    TReading::TBatch batch;
    if (!OpenBatch(FListed, root->Get(), members, next, size, reading, batch)) break;
    std::vector<int32_t> classes;
    SortIntoClasses(batch.Fds, size, classes, &FStop);
    if (!FoldBatch(batch, classes, reading)) break;
    // A class that cannot be carried on could not be told in the next batch.
    if (reading.Carried.size() > kClassesCarried) break;
  }
  StoreClasses(files, reading.Read);
}

}  // namespace hv
