#include "engine/contentmatch.h"

#include <string_view>
#include <vector>

#include "platform/fileio.h"

namespace hv {

namespace {

// The contents met first (the oldest save slot's) are the ones most copies refer to, and
// a few MiB of them spare nearly every re-read; more only raise the peak memory.
constexpr int64_t kSmallCacheBytes = 2 * 1024 * 1024;
// Up to this many contents of one size, a larger file is compared with each directly.
constexpr size_t kCompareDirectly = 8;

uint64_t HashOf(const std::string& bytes) { return std::hash<std::string_view>()(bytes); }

TLeftReason ReasonOfFailedRead() { return LastFailureWasChange() ? TLeftReason::Changed : TLeftReason::Unreadable; }

}  // namespace

TMatchOutcome TContentMatcher::FindEqual(TCopy& copy, const TCandidates& candidates, const TEqualContent& equal) {
  copy.Handle = OpenFileForRead(copy.Folder.Dir, copy.File.Name, copy.File.Ino, &copy.Stamp);
  if (!copy.Handle.Valid()) {
    copy.Leave(ReasonOfFailedRead());
    return TMatchOutcome::Unreadable;
  }
  if (copy.File.Size <= kSmallFile) return FindEqualSmall(copy, equal);
  if (candidates.Count <= kCompareDirectly) return FindEqualDirectly(copy, equal);
  return FindEqualByCRC(copy, equal);
}

TMatchOutcome TContentMatcher::FindEqualSmall(TCopy& copy, const TEqualContent& equal) {
  std::string& bytes = copy.Bytes.emplace();
  if (!ReadWhole(copy.Handle.Get(), copy.File.Size, bytes)) {
    copy.Leave(ReasonOfFailedRead());
    copy.Bytes.reset();
    return TMatchOutcome::Unreadable;
  }
  copy.Hash = HashOf(bytes);
  const TContentKey key = ContentKeyOf(copy.File);
  FHashes.HashWaiting(key, [&](uint32_t r) { return RecordHash(r); });
  const int64_t settled = FHashes.Find(key, *copy.Hash, [&](uint32_t r) {
    const std::string* held = RecordBytes(r);
    return held && *held == bytes && equal(r);
  });
  return settled < 0 ? TMatchOutcome::NoneSettled : TMatchOutcome::Settled;
}

// Many contents share this size: the checksum picks the candidates to compare.
TMatchOutcome TContentMatcher::FindEqualByCRC(TCopy& copy, const TEqualContent& equal) {
  uint32_t crc;
  if (!FileCRC(copy.Handle.Get(), crc, FBuffers)) {
    copy.Leave(TLeftReason::Unreadable);
    return TMatchOutcome::Unreadable;
  }
  copy.CRC = crc;
  const TFile fd = copy.Handle.Get();
  const int64_t settled = FIndex.FindInGroup(ContentKeyOf(copy.File), [&](uint32_t r) {
    // A replacement that was tried and failed has let go of the copy.
    if (!copy.Handle.Valid() || !RecordCRCMatches(r, crc)) return false;
    return SameContent(r, fd, copy.File.Size) && equal(r);
  });
  return settled < 0 ? TMatchOutcome::NoneSettled : TMatchOutcome::Settled;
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
    copy.Leave(TLeftReason::Unreadable);
    return TMatchOutcome::Unreadable;
  }
  for (size_t i = 0; i < records.size(); ++i)
    if (same[i] && equal(records[i])) return TMatchOutcome::Settled;
  return TMatchOutcome::NoneSettled;
}

uint32_t TContentMatcher::Record(TCopy& copy, TFileCRCUnit record) {
  const int64_t size = copy.File.Size;
  if (copy.Hash) {
    record.Hash = copy.Hash;
    record.Stamp = copy.Stamp;
    if (copy.Bytes && FCachedBytes + size <= kSmallCacheBytes) {
      record.Bytes = std::move(copy.Bytes);
      copy.Bytes.reset();
      FCachedBytes += size;
    }
  }
  record.CRC = copy.CRC;
  const TContentKey key = ContentKeyOf(copy.File);
  const uint32_t index = FIndex.Add(key, std::move(record));
  if (copy.Hash)
    FHashes.AddHashed(key, *copy.Hash, index);
  else if (size <= kSmallFile)
    FHashes.AddUnhashed(key, index);
  return index;
}

TFileHandle TContentMatcher::OpenRecord(uint32_t r) {
  TFileCRCUnit& record = FIndex[r];
  auto dir = FFolders.Open(record.Folder);
  return dir ? OpenFileForRead(dir->Get(), record.Name, record.Ino, &record.Stamp) : TFileHandle();
}

// The content of small record r, read on first use; nullptr when it cannot be read.
const std::string* TContentMatcher::RecordBytes(uint32_t r) {
  TFileCRCUnit& record = FIndex[r];
  auto dir = FFolders.Open(record.Folder);
  if (!dir) return nullptr;
  // Held bytes serve only while the file is still as it was when they were read.
  TFileStamp now;
  if (record.Bytes && StampOf(dir->Get(), record.Name, now) && now == record.Stamp) return &*record.Bytes;
  if (record.Bytes) {
    FCachedBytes -= record.Size;
    record.Bytes.reset();
  }
  TFileHandle fd = OpenFileForRead(dir->Get(), record.Name, record.Ino, &record.Stamp);
  if (!fd.Valid()) return nullptr;
  const bool keep = FCachedBytes + record.Size <= kSmallCacheBytes;
  std::string& bytes = keep ? record.Bytes.emplace() : FScratch;
  if (!ReadWhole(fd.Get(), record.Size, bytes)) {
    if (keep) record.Bytes.reset();
    return nullptr;
  }
  if (keep) FCachedBytes += record.Size;
  return &bytes;
}

std::optional<uint64_t> TContentMatcher::RecordHash(uint32_t r) {
  TFileCRCUnit& record = FIndex[r];
  if (!record.Hash) {
    const std::string* bytes = RecordBytes(r);
    if (!bytes) return std::nullopt;
    record.Hash = HashOf(*bytes);
  }
  return record.Hash;
}

bool TContentMatcher::RecordCRCMatches(uint32_t r, uint32_t crc) {
  TFileCRCUnit& record = FIndex[r];
  if (!record.CRC) {
    TFileHandle fd = OpenRecord(r);
    uint32_t computed;
    if (!fd.Valid() || !FileCRC(fd.Get(), computed, FBuffers)) return false;
    record.CRC = computed;
  }
  return *record.CRC == crc;
}

bool TContentMatcher::SameContent(uint32_t r, TFile fd, int64_t size) {
  TFileHandle first = OpenRecord(r);
  return first.Valid() && CompareFiles(first.Get(), fd, size, FBuffers) == TCompareResult::Equal;
}

}  // namespace hv
