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

// Reads up to count bytes at offset, retrying short reads; -1 on failure.
ssize_t ReadFull(int fd, char* buffer, size_t count, off_t offset) {
  size_t done = 0;
  if (::lseek(fd, offset, SEEK_SET) < 0) return -1;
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

TFdHandle OpenFileForRead(int dirFd, const std::string& name, ino_t ino) {
  TFdHandle fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != ino) return TFdHandle();
  return fd;
}

bool FileCRC(int fd, uint32_t& crc) {
  auto buffer = std::make_unique<char[]>(kReadBlock);
  uint32_t running = kCRC32Initial;
  for (off_t offset = 0;;) {
    const ssize_t n = ReadFull(fd, buffer.get(), kReadBlock, offset);
    if (n < 0) return false;
    running = UpdateCRC32(buffer.get(), static_cast<int32_t>(n), running);
    if (n == 0) break;
    offset += n;
  }
  crc = FinishCRC32(running);
  return true;
}

TCompareResult CompareFiles(int fdA, int fdB, int64_t size) {
  auto a = std::make_unique<char[]>(kReadBlock);
  auto b = std::make_unique<char[]>(kReadBlock);
  for (off_t offset = 0;;) {
    const ssize_t na = ReadFull(fdA, a.get(), kReadBlock, offset);
    const ssize_t nb = ReadFull(fdB, b.get(), kReadBlock, offset);
    if (na < 0 || nb < 0) return TCompareResult::Failed;
    if (na != nb || std::memcmp(a.get(), b.get(), static_cast<size_t>(na)) != 0) return TCompareResult::Different;
    if (na == 0) return offset == size ? TCompareResult::Equal : TCompareResult::Different;
    offset += na;
  }
}

}  // namespace hv
