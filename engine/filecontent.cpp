#include "engine/filecontent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/crc32.h"
#include "platform/syscalls.h"

namespace hv {

namespace {

// Reads up to count bytes from the current position, retrying short reads; -1 on failure.
ssize_t ReadFull(int fd, char* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = SysCalls().Read(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

namespace {

TFileStamp StampFrom(const struct stat& st) {
  return TFileStamp{st.st_ino, st.st_size, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

bool StampOf(int dirFd, const std::string& name, TFileStamp& stamp) {
  struct stat st;
  if (SysCalls().FStatAt(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp = StampFrom(st);
  return true;
}

TFdHandle OpenFileForRead(int dirFd, const std::string& name, ino_t ino, TFileStamp* stamp) {
  TFdHandle fd(SysCalls().OpenAt(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  struct stat st;
  if (!fd.Valid() || SysCalls().FStat(fd.Get(), &st) != 0) return TFdHandle();
  if (!S_ISREG(st.st_mode) || st.st_ino != ino) {
    errno = ESTALE;  // another file stands at the name now
    return TFdHandle();
  }
  if (stamp) *stamp = StampFrom(st);
  return fd;
}

bool FileCRC(int fd, uint32_t& crc, TReadBuffers& buffers) {
  char* buffer = buffers.A.get();
  uint32_t running = kCRC32Initial;
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  for (;;) {
    const ssize_t n = ReadFull(fd, buffer, kReadBlock);
    if (n < 0) return false;
    running = UpdateCRC32(buffer, static_cast<int32_t>(n), running);
    if (n == 0) break;
  }
  crc = FinishCRC32(running);
  return true;
}

bool FileCRC(int fd, uint32_t& crc) {
  TReadBuffers buffers;
  return FileCRC(fd, crc, buffers);
}

bool ReadWhole(int fd, int64_t size, std::string& bytes) {
  // One byte more than expected tells a file that grew since it was listed. A read of a
  // regular file comes back short at its end, so one read usually does it all.
  bytes.resize(static_cast<size_t>(size) + 1);
  ssize_t n = SysCalls().Read(fd, bytes.data(), bytes.size());
  if (n < 0 && errno != EINTR) return false;
  if (n != size) {
    if (n < 0) n = 0;
    const ssize_t rest = ReadFull(fd, bytes.data() + n, bytes.size() - static_cast<size_t>(n));
    if (rest < 0) return false;
    if (n + rest != size) {
      errno = ESTALE;  // grown or shrunk since it was listed
      return false;
    }
  }
  bytes.resize(static_cast<size_t>(size));
  return true;
}

bool CompareWithEach(int fd, int64_t size, const std::vector<int>& others, std::vector<bool>& equal,
                     TReadBuffers& buffers) {
  equal.assign(others.size(), false);
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  std::vector<bool> alive(others.size());
  size_t aliveCount = 0;
  for (size_t i = 0; i < others.size(); ++i)
    if (::lseek(others[i], 0, SEEK_SET) == 0) {
      alive[i] = true;
      ++aliveCount;
    }
  char* a = buffers.A.get();
  char* b = buffers.B.get();
  int64_t offset = 0;
  while (aliveCount > 0) {
    const ssize_t n = ReadFull(fd, a, kReadBlock);
    if (n < 0) return false;
    for (size_t i = 0; i < others.size(); ++i) {
      if (!alive[i]) continue;
      // A read failure, a different length or different bytes end this candidate.
      const ssize_t m = ReadFull(others[i], b, kReadBlock);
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

TCompareResult CompareFiles(int fdA, int fdB, int64_t size, TReadBuffers& buffers) {
  char* a = buffers.A.get();
  char* b = buffers.B.get();
  if (::lseek(fdA, 0, SEEK_SET) != 0 || ::lseek(fdB, 0, SEEK_SET) != 0) return TCompareResult::Failed;
  for (off_t offset = 0;;) {
    const ssize_t na = ReadFull(fdA, a, kReadBlock);
    const ssize_t nb = ReadFull(fdB, b, kReadBlock);
    if (na < 0 || nb < 0) return TCompareResult::Failed;
    if (na != nb || std::memcmp(a, b, static_cast<size_t>(na)) != 0) return TCompareResult::Different;
    if (na == 0) return offset == size ? TCompareResult::Equal : TCompareResult::Different;
    offset += na;
  }
}

TCompareResult CompareFiles(int fdA, int fdB, int64_t size) {
  TReadBuffers buffers;
  return CompareFiles(fdA, fdB, size, buffers);
}

}  // namespace hv
