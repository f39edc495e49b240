#include "engine/contentmatch.h"

#include <algorithm>
#include <vector>

#include "platform/fileio.h"
#include "platform/pathrules.h"

namespace hv {

namespace {

// Up to this many contents of one size, a larger file is compared with each directly.
constexpr size_t kCompareDirectly = 8;

uint64_t HashOf(const std::string& bytes) { return HashBytes(bytes.data(), bytes.size()); }

}  // namespace

int64_t SmallContentBudget(int32_t fileCount) {
  // The contents met first (the oldest save slot's) are the ones most copies refer to; a
  // tree of many small files refers to many of them. The bound grows with the tree, as
  // the rest of the pass's memory does, within a few MiB either way.
  constexpr int64_t kLeast = 2 * 1024 * 1024, kMost = 16 * 1024 * 1024, kPerFile = 48;
  return std::clamp<int64_t>(static_cast<int64_t>(fileCount) * kPerFile, kLeast, kMost);
}

TMatchOutcome TContentMatcher::FindEqual(TCopy& copy, const TCandidates& candidates, const TEqualContent& equal) {
  FJustRead.reset();
  if (FClasses)
    if (const std::optional<TMatchOutcome> outcome = FindEqualByClass(copy, equal)) return *outcome;
  copy.Handle = OpenFileForRead(copy.Folder.Dir, copy.File.Name, copy.File.Ino, &copy.Stamp);
  if (!copy.Handle.Valid()) {
    copy.Leave(ReasonOfLastFailure());
    return TMatchOutcome::Unreadable;
  }
  if (copy.File.Size <= kSmallFile) return FindEqualSmall(copy, equal);
  if (candidates.Count <= kCompareDirectly) return FindEqualDirectly(copy, equal);
  return FindEqualByHash(copy, equal);
}

// The copy is not read: its class and those of the contents of its key tell. nullopt
// when they cannot (a file without a class, a content whose stamp was taken at another
// change time than its class was read at), or when the copy or a content of its class
// changed since the classes were read: then the copy is compared as if there were no
// classes.
std::optional<TMatchOutcome> TContentMatcher::FindEqualByClass(TCopy& copy, const TEqualContent& equal) {
  const TContentKey key = ContentKeyOf(copy.File);
  const std::optional<TContentClasses::TClassOf> mine = FClasses->Find(key, copy.File.Ino);
  if (!mine) return std::nullopt;
  std::vector<uint32_t> same;
  bool known = true;
  FIndex.FindInGroup(key, [&](uint32_t r) {
    TFileCRCUnit& record = FIndex[r];
    const std::optional<TContentClasses::TClassOf> theirs = FClasses->Find(key, record.Ino);
    // A content recorded without being read has no stamp yet: it is taken now, once.
    if (theirs && record.Stamp.Ino != record.Ino) {
      auto dir = FFolders.Open(record.Folder);
      TFileStamp now;
      if (dir && StampOf(dir->Get(), record.Name, now) && now.Ino == record.Ino) record.Stamp = now;
    }
    if (!theirs || record.Stamp.Ino != record.Ino || record.Stamp.ChangedNs != theirs->ChangedNs) known = false;
    else if (theirs->Class == mine->Class) same.push_back(r);
    return !known;
  });
  if (!known) return std::nullopt;
  // The copy's stamp now, at the change time it was read with, is the copy as its class
  // was read: its owner and mode are compared, and the replacement checks both stamps
  // again and says when either moved.
  TFileStamp now;
  if (!StampOf(copy.Folder.Dir, copy.File.Name, now) || now.Ino != copy.File.Ino || now.ChangedNs != mine->ChangedNs)
    return std::nullopt;
  copy.Stamp = now;
  for (const uint32_t r : same) {
    const TFileStamp before = FIndex[r].Stamp;
    const TTake take = equal(r, TCompared::Before);
    FirstRestamped(key, r, before);
    if (take == TTake::ReadAgain) return std::nullopt;
    if (take == TTake::Settled) return TMatchOutcome::Settled;
  }
  return TMatchOutcome::NoneSettled;
}

void TContentMatcher::FirstRestamped(const TContentKey& key, uint32_t r, const TFileStamp& before) {
  const TFileStamp& now = FIndex[r].Stamp;
  if (FClasses && now.Ino == before.Ino && now.ChangedNs != before.ChangedNs)
    FClasses->Restamp(key, now.Ino, before.ChangedNs, now.ChangedNs);
}

TMatchOutcome TContentMatcher::FindEqualSmall(TCopy& copy, const TEqualContent& equal) {
  // The spare buffer is filled only where it grows.
  std::string& bytes = copy.Bytes.emplace(std::move(FSpare));
  if (!ReadWhole(copy.Handle.Get(), copy.File.Size, bytes)) {
    copy.Leave(ReasonOfLastFailure());
    return TMatchOutcome::Unreadable;
  }
  copy.Hash = HashOf(bytes);
  const TContentKey key = ContentKeyOf(copy.File);
  FHashes.HashWaiting(key, [&](uint32_t r) { return RecordHash(r); });
  const int64_t settled = FHashes.Find(key, *copy.Hash, [&](uint32_t r) {
    const std::string* held = RecordBytes(r);
    return held && *held == bytes && equal(r, TCompared::Now) == TTake::Settled;
  });
  return settled < 0 ? TMatchOutcome::NoneSettled : TMatchOutcome::Settled;
}

// Many contents share this size: the copy is read once, compared meanwhile with the
// likely one, and its hash picks the others.
TMatchOutcome TContentMatcher::FindEqualByHash(TCopy& copy, const TEqualContent& equal) {
  const TFile fd = copy.Handle.Get();
  const int64_t size = copy.File.Size;
  TNamed* named = nullptr;
  const std::optional<uint32_t> likely = LikelyContent(copy, named);
  // A name rewritten by every save: comparing with the likely one would read it only to
  // its difference, in vain.
  const bool compareLikely = likely && !(named && named->Differed);
  TFileHandle likelyFile = compareLikely ? OpenRecord(*likely) : TFileHandle();
  const TFile likelyFd = likelyFile.Get();
  uint64_t hash;
  // The likely one, not hashed yet, is hashed in the same pass: the hash picks the
  // candidates next, and it is one of them.
  TOtherHash likelyHash{FOtherHasher, std::nullopt};
  const bool hashLikely = likelyFile.Valid() && !FIndex[*likely].Hash;
  const TCompareResult first = HashAndCompare(fd, likelyFile.Valid() ? &likelyFd : nullptr, size, hash, FHasher,
                                              FBuffers, hashLikely ? &likelyHash : nullptr);
  likelyFile.Reset();
  if (first == TCompareResult::Failed) {
    copy.Leave(ReasonOfLastFailure());
    return TMatchOutcome::Unreadable;
  }
  copy.Hash = hash;
  const bool likelyEqual = first == TCompareResult::Equal;
  // Equal bytes, equal hash.
  if (hashLikely) FIndex[*likely].Hash = likelyEqual ? std::optional<uint64_t>(hash) : likelyHash.Hash;
  const TContentKey key = ContentKeyOf(copy.File);
  FHashes.HashWaiting(key, [&](uint32_t r) { return RecordHash(r); });
  if (named) named->Differed = compareLikely ? !likelyEqual : FIndex[*likely].Hash != hash;
  const int64_t settled = FHashes.Find(key, hash, [&](uint32_t r) {
    // A replacement that was tried and failed has let go of the copy.
    if (!(likelyEqual && r == *likely) && (!copy.Handle.Valid() || !SameContent(r, fd, size))) return false;
    return equal(r, TCompared::Now) == TTake::Settled;
  });
  return settled < 0 ? TMatchOutcome::NoneSettled : TMatchOutcome::Settled;
}

// The name of the copy below the top folder it lies in: in a save folder, the same file
// of every save slot.
uint64_t TContentMatcher::NameInSlot(const TCopy& copy) {
  const std::string& path = *copy.Folder.Path;
  const size_t rootLength = FFolders.RootPath().size();
  size_t start = path.size();
  for (size_t i = rootLength; i < path.size(); ++i)
    if (path[i] == kPathSeparator) {
      start = i + 1;
      break;
    }
  FHasher.Reset();
  FHasher.Update(path.data() + start, path.size() - start);
  FHasher.Update(copy.File.Name.data(), copy.File.Name.size());
  return FHasher.Finish();
}

std::optional<uint32_t> TContentMatcher::LikelyContent(const TCopy& copy, TNamed*& named) {
  const TContentKey key = ContentKeyOf(copy.File);
  auto found = FLastByName.find(NameInSlot(copy));
  if (found != FLastByName.end() && found->second.Key == key) {
    named = &found->second;
    return found->second.Record;
  }
  const int64_t last = FIndex.LastInGroup(key);
  if (last < 0) return std::nullopt;
  return static_cast<uint32_t>(last);
}

// Few contents share this size: the file is compared with all of them at once, which
// reads it once and each of them only up to its first difference, cheaper than
// checksumming every byte.
TMatchOutcome TContentMatcher::FindEqualDirectly(TCopy& copy, const TEqualContent& equal) {
  std::vector<uint32_t> records;
  std::vector<TFileHandle> opened;
  FIndex.FindInGroup(ContentKeyOf(copy.File), [&](uint32_t r) {
    TFileHandle first = OpenRecord(r);
    if (first.Valid()) {
      records.push_back(r);
      opened.push_back(std::move(first));
    }
    return false;
  });
  std::vector<TFile> others;
  for (const TFileHandle& handle : opened) others.push_back(handle.Get());
  std::vector<bool> same;
  if (!CompareWithEach(copy.Handle.Get(), copy.File.Size, others, same, FBuffers)) {
    copy.Leave(ReasonOfLastFailure());
    return TMatchOutcome::Unreadable;
  }
  for (size_t i = 0; i < records.size(); ++i)
    if (same[i] && equal(records[i], TCompared::Now) == TTake::Settled) return TMatchOutcome::Settled;
  return TMatchOutcome::NoneSettled;
}

uint32_t TContentMatcher::Record(TCopy& copy, TFileCRCUnit record) {
  const int64_t size = copy.File.Size;
  record.Stamp = copy.Stamp;
  if (copy.Hash) {
    record.Hash = copy.Hash;
    // A copy of exactly its size: the read buffer may be larger.
    if (copy.Bytes && FCachedBytes + size <= FCacheBudget) {
      record.Bytes = std::make_unique<std::string>(*copy.Bytes);
      FCachedBytes += size;
    }
  }
  const TContentKey key = ContentKeyOf(copy.File);
  const uint32_t index = FIndex.Add(key, std::move(record));
  if (copy.Hash)
    FHashes.AddHashed(key, *copy.Hash, index);
  else
    FHashes.AddUnhashed(key, index);
  if (size > kSmallFile) {
    // What the name's last copy showed stays with the name.
    TNamed& named = FLastByName[NameInSlot(copy)];
    named.Key = key;
    named.Record = index;
  }
  return index;
}

void TContentMatcher::Recycle(TCopy& copy) {
  if (copy.Bytes) FSpare = std::move(*copy.Bytes);
  copy.Bytes.reset();
}

TFileHandle TContentMatcher::OpenRecord(uint32_t r) {
  TFileCRCUnit& record = FIndex[r];
  auto dir = FFolders.Open(record.Folder);
  return dir ? OpenFileForRead(dir->Get(), record.Name, record.Ino, &record.Stamp) : TFileHandle();
}

// The content of small record r, read on first use; nullptr when it cannot be read.
const std::string* TContentMatcher::RecordBytes(uint32_t r) {
  TFileCRCUnit& record = FIndex[r];
  // Read for this same copy a moment ago (for its hash): still as it was then, which the
  // replacement checks again anyway.
  if (FJustRead && *FJustRead == r) return record.Bytes ? record.Bytes.get() : &FScratch;
  auto dir = FFolders.Open(record.Folder);
  if (!dir) return nullptr;
  // Held bytes serve only while the file is still as it was when they were read.
  TFileStamp now;
  if (record.Bytes && StampOf(dir->Get(), record.Name, now) && now == record.Stamp) return record.Bytes.get();
  if (record.Bytes) {
    FCachedBytes -= record.Size;
    record.Bytes.reset();
  }
  TFileHandle fd = OpenFileForRead(dir->Get(), record.Name, record.Ino, &record.Stamp);
  if (!fd.Valid()) return nullptr;
  const bool keep = FCachedBytes + record.Size <= FCacheBudget;
  FJustRead.reset();
  if (keep) record.Bytes = std::make_unique<std::string>();
  std::string& bytes = keep ? *record.Bytes : FScratch;
  if (!ReadWhole(fd.Get(), record.Size, bytes)) {
    if (keep) record.Bytes.reset();
    return nullptr;
  }
  if (keep) FCachedBytes += record.Size;
  FJustRead = r;
  return &bytes;
}

std::optional<uint64_t> TContentMatcher::RecordHash(uint32_t r) {
  TFileCRCUnit& record = FIndex[r];
  if (record.Hash) return record.Hash;
  if (record.Size <= kSmallFile) {
    const std::string* bytes = RecordBytes(r);
    if (!bytes) return std::nullopt;
    record.Hash = HashOf(*bytes);
  } else {
    TFileHandle fd = OpenRecord(r);
    uint64_t hash;
    if (!fd.Valid()) return std::nullopt;
    if (HashAndCompare(fd.Get(), nullptr, record.Size, hash, FHasher, FBuffers) == TCompareResult::Failed)
      return std::nullopt;
    record.Hash = hash;
  }
  return record.Hash;
}

bool TContentMatcher::SameContent(uint32_t r, TFile fd, int64_t size) {
  TFileHandle first = OpenRecord(r);
  return first.Valid() && CompareFiles(first.Get(), fd, size, FBuffers) == TCompareResult::Equal;
}

}  // namespace hv
