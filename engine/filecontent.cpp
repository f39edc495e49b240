#include "engine/filecontent.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/crc32.h"

namespace hv {

namespace {

// Reads up to count bytes from the current position, retrying short reads, until the
// file ends or, when endsAt is given, a read reaches that many bytes; -1 on failure.
int64_t ReadFull(TFile fd, char* buffer, size_t count, int64_t endsAt = -1) {
  size_t done = 0;
  while (done < count) {
    const int64_t n = ReadFile(fd, buffer + done, count - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
    if (static_cast<int64_t>(done) == endsAt) break;
  }
  return static_cast<int64_t>(done);
}

// Reads the next block of a file whose size when it was opened was size bytes, at offset:
// up to a block, and where the end is near one byte more than is left, so that one read
// ends the file and tells one that grew. A read that reaches the size the file was opened
// with ends there: a regular file's read comes back short only at its end, and a change
// after the open shows in the file's stamp, which every replacement checks. -1 on failure.
int64_t ReadNext(TFile fd, char* buffer, int64_t size, int64_t offset) {
  const int64_t left = size - offset;
  const size_t count = left >= 0 && left < static_cast<int64_t>(kReadBlock) ? static_cast<size_t>(left) + 1 : kReadBlock;
  return ReadFull(fd, buffer, count, left);
}

}  // namespace

bool FileCRC(TFile fd, uint32_t& crc, TReadBuffers& buffers) {
  char* buffer = buffers.A.get();
  uint32_t running = kCRC32Initial;
  if (!SeekToStart(fd)) return false;
  for (;;) {
    const int64_t n = ReadFull(fd, buffer, kReadBlock);
    if (n < 0) return false;
    running = UpdateCRC32(buffer, static_cast<int32_t>(n), running);
    if (n == 0) break;
  }
  crc = FinishCRC32(running);
  return true;
}

bool FileCRC(TFile fd, uint32_t& crc) {
  TReadBuffers buffers;
  return FileCRC(fd, crc, buffers);
}

bool ReadWhole(TFile fd, int64_t size, std::string& bytes) {
  // One byte more than expected tells a file that grew since it was listed. A read of a
  // regular file comes back short at its end, so one read usually does it all.
  bytes.resize(static_cast<size_t>(size) + 1);
  const int64_t n = ReadFile(fd, bytes.data(), bytes.size());
  if (n < 0) return false;
  if (n != size) {
    const int64_t rest = ReadFull(fd, bytes.data() + n, bytes.size() - static_cast<size_t>(n));
    if (rest < 0) return false;
    if (n + rest != size) {
      NoteChange();  // grown or shrunk since it was listed
      return false;
    }
  }
  bytes.resize(static_cast<size_t>(size));
  return true;
}

bool CompareWithEach(TFile fd, int64_t size, const std::vector<TFile>& others, std::vector<bool>& equal,
                     TReadBuffers& buffers) {
  equal.assign(others.size(), false);
  std::vector<bool> alive(others.size(), true);
  size_t aliveCount = others.size();
  char* a = buffers.A.get();
  char* b = buffers.B.get();
  int64_t offset = 0;
  while (aliveCount > 0) {
    const int64_t n = ReadNext(fd, a, size, offset);
    if (n < 0) return false;
    for (size_t i = 0; i < others.size(); ++i) {
      if (!alive[i]) continue;
      // A read failure, a different length or different bytes end this candidate.
      const int64_t m = ReadNext(others[i], b, size, offset);
      if (m != n || std::memcmp(a, b, static_cast<size_t>(n)) != 0) {
        alive[i] = false;
        --aliveCount;
      }
    }
    offset += n;
    if (n == 0 || offset > size || (offset == size && n < static_cast<int64_t>(kReadBlock))) break;
  }
  for (size_t i = 0; i < others.size(); ++i) equal[i] = alive[i] && offset == size;
  return true;
}

TCompareResult HashAndCompare(TFile fd, const TFile* other, int64_t size, uint64_t& hash, TContentHasher& hasher,
                              TReadBuffers& buffers, TOtherHash* otherHash) {
  char* a = buffers.A.get();
  char* b = buffers.B.get();
  hasher.Reset();
  if (otherHash) otherHash->Hasher.Reset();
  bool same = other != nullptr;
  // The other file is read on while it agrees, or to its end when its hash is asked for.
  bool hashOther = other && otherHash;
  int64_t otherOffset = 0;
  bool otherEnded = false;
  int64_t offset = 0;
  for (;;) {
    const int64_t n = ReadNext(fd, a, size, offset);
    if (n < 0) return TCompareResult::Failed;
    hasher.Update(a, static_cast<size_t>(n));
    // A read failure, a different length or different bytes end the comparison.
    if (same || hashOther) {
      const int64_t m = ReadNext(*other, b, size, otherOffset);
      if (m < 0) {
        same = hashOther = false;
      } else {
        if (hashOther) otherHash->Hasher.Update(b, static_cast<size_t>(m));
        same = same && m == n && std::memcmp(a, b, static_cast<size_t>(n)) == 0;
        otherOffset += m;
        otherEnded = m == 0 || otherOffset > size || (otherOffset == size && m < static_cast<int64_t>(kReadBlock));
        if (otherEnded) hashOther = false;
      }
    }
    offset += n;
    if (n == 0 || offset > size || (offset == size && n < static_cast<int64_t>(kReadBlock))) break;
  }
  // The other file read to its end, at the size asked for, when the copy ended first.
  while (hashOther) {
    const int64_t m = ReadNext(*other, b, size, otherOffset);
    if (m < 0) break;
    otherHash->Hasher.Update(b, static_cast<size_t>(m));
    otherOffset += m;
    otherEnded = m == 0 || otherOffset > size || (otherOffset == size && m < static_cast<int64_t>(kReadBlock));
    if (otherEnded) break;
  }
  hash = hasher.Finish();
  if (otherHash && other && otherEnded && otherOffset == size) otherHash->Hash = otherHash->Hasher.Finish();
  return same && offset == size ? TCompareResult::Equal : TCompareResult::Different;
}

void SortIntoClasses(const std::vector<TFile>& files, int64_t size, std::vector<int32_t>& classes,
                     const std::atomic<bool>* stop) {
  // A block is compared with the blocks of as many classes as fit in a bound: a group of
  // files of one size holds a few contents, and each takes a block of memory while it is
  // told apart (blocks smaller than a comparison's, as they add to the pass's peak of
  // memory); small files of one size hold more contents, in less memory each.
  constexpr int64_t kClassBlock = 32 * 1024;
  constexpr int64_t kClassBytes = 256 * 1024;
  const size_t classesAtOnce = static_cast<size_t>(kClassBytes / std::clamp<int64_t>(size, 1024, kClassBlock));
  classes.assign(files.size(), kNoClass);
  std::vector<std::vector<int32_t>> reading(1);
  for (size_t i = 0; i < files.size(); ++i) reading[0].push_back(static_cast<int32_t>(i));
  // The blocks of the classes being formed; the one after them takes the next read.
  std::vector<std::string> blocks;
  // The last block of each file asks one byte more, which only a longer file gives.
  const size_t blockBytes = static_cast<size_t>(std::min(size, kClassBlock)) + 1;
  for (int64_t offset = 0; !reading.empty();) {
    if (stop && *stop) {
      classes.assign(files.size(), kNoClass);
      return;
    }
    const int64_t expected = std::min(size - offset, kClassBlock);
    const bool last = offset + expected == size;
    std::vector<std::vector<int32_t>> next;
    for (const std::vector<int32_t>& members : reading) {
      std::vector<std::vector<int32_t>> formed;
      for (const int32_t i : members) {
        if (formed.size() == blocks.size()) blocks.emplace_back(blockBytes, '\0');
        char* into = blocks[formed.size()].data();
        // A read failure or another length leaves the file without a class.
        const TFile fd = files[static_cast<size_t>(i)];
        if (ReadFull(fd, into, static_cast<size_t>(last ? expected + 1 : expected), last ? expected : -1) != expected)
          continue;
        size_t k = 0;
        while (k < formed.size() && std::memcmp(blocks[k].data(), into, static_cast<size_t>(expected)) != 0) ++k;
        if (k < formed.size())
          formed[k].push_back(i);
        else if (formed.size() < classesAtOnce)
          formed.push_back({i});
      }
      for (std::vector<int32_t>& members : formed) {
        if (last || members.size() == 1) {
          for (const int32_t i : members) classes[static_cast<size_t>(i)] = members[0];
        } else {
          next.push_back(std::move(members));
        }
      }
    }
    reading = std::move(next);
    offset += expected;
  }
}

TCompareResult CompareFiles(TFile fdA, TFile fdB, int64_t size, TReadBuffers& buffers) {
  char* a = buffers.A.get();
  char* b = buffers.B.get();
  if (!SeekToStart(fdA) || !SeekToStart(fdB)) return TCompareResult::Failed;
  for (int64_t offset = 0;;) {
    const int64_t na = ReadFull(fdA, a, kReadBlock);
    const int64_t nb = ReadFull(fdB, b, kReadBlock);
    if (na < 0 || nb < 0) return TCompareResult::Failed;
    if (na != nb || std::memcmp(a, b, static_cast<size_t>(na)) != 0) return TCompareResult::Different;
    if (na == 0) return offset == size ? TCompareResult::Equal : TCompareResult::Different;
    offset += na;
  }
}

TCompareResult CompareFiles(TFile fdA, TFile fdB, int64_t size) {
  TReadBuffers buffers;
  return CompareFiles(fdA, fdB, size, buffers);
}

}  // namespace hv
