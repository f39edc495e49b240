#include "engine/filecontent.h"

#include <cstring>
#include <memory>

#include "engine/crc32.h"

namespace hv {

namespace {

// Reads up to count bytes from the current position, retrying short reads; -1 on failure.
int64_t ReadFull(TFile fd, char* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const int64_t n = ReadFile(fd, buffer + done, count - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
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
  if (!SeekToStart(fd)) return false;
  std::vector<bool> alive(others.size());
  size_t aliveCount = 0;
  for (size_t i = 0; i < others.size(); ++i)
    if (SeekToStart(others[i])) {
      alive[i] = true;
      ++aliveCount;
    }
  char* a = buffers.A.get();
  char* b = buffers.B.get();
  int64_t offset = 0;
  while (aliveCount > 0) {
    const int64_t n = ReadFull(fd, a, kReadBlock);
    if (n < 0) return false;
    for (size_t i = 0; i < others.size(); ++i) {
      if (!alive[i]) continue;
      // A read failure, a different length or different bytes end this candidate.
      const int64_t m = ReadFull(others[i], b, kReadBlock);
      if (m != n || std::memcmp(a, b, static_cast<size_t>(n)) != 0) {
        alive[i] = false;
        --aliveCount;
      }
    }
    if (n == 0) break;
    offset += n;
  }
  for (size_t i = 0; i < others.size(); ++i) equal[i] = alive[i] && offset == size;
  return true;
}

TCompareResult HashAndCompare(TFile fd, const TFile* other, int64_t size, uint64_t& hash, TContentHasher& hasher,
                              TReadBuffers& buffers) {
  char* a = buffers.A.get();
  char* b = buffers.B.get();
  hasher.Reset();
  if (!SeekToStart(fd)) return TCompareResult::Failed;
  bool same = other && SeekToStart(*other);
  int64_t offset = 0;
  for (;;) {
    const int64_t n = ReadFull(fd, a, kReadBlock);
    if (n < 0) return TCompareResult::Failed;
    hasher.Update(a, static_cast<size_t>(n));
    // A read failure, a different length or different bytes end the comparison.
    if (same) {
      const int64_t m = ReadFull(*other, b, kReadBlock);
      same = m == n && std::memcmp(a, b, static_cast<size_t>(n)) == 0;
    }
    if (n == 0) break;
    offset += n;
  }
  hash = hasher.Finish();
  return same && offset == size ? TCompareResult::Equal : TCompareResult::Different;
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
