#include "engine/ntfsfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/osversion.h"
#include "platform/btrfsfile.h"
#include "platform/exception.h"
#include "platform/fdhandle.h"
#include "platform/syscalls.h"

namespace hv {

bool SetFileCompression(const std::string& FileName, bool Compress) {
  return SetFileCompressionAt(AT_FDCWD, FileName, Compress);
}

bool SetFileCompressionAt(int dirFd, const std::string& name, bool compress) {
  if (!IsWinNT()) throw Exception("A Windows NT based OS is required for this function.");
  // Defragmenting needs write access to the file; O_NOFOLLOW keeps a link's target out.
  TFdHandle fd(SysCalls().OpenAt(dirFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  if (!fd.Valid()) return false;
  struct stat st;
  if (SysCalls().FStat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return compress ? BtrfsCompress(fd.Get()) : BtrfsDecompress(fd.Get());
}

int64_t SizeOnDiskAt(int dirFd, const std::string& name) {
  struct stat st;
  if (SysCalls().FStatAt(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return -1;
  return SizeOnDiskOf(dirFd, st.st_ino, st.st_size, st.st_blocks);
}

int64_t SizeOnDiskOf(int dirFd, ino_t ino, int64_t size, int64_t blocks) {
  const int64_t allocated = blocks * 512;
  // The extent items tell the stored bytes of compressed data; btrfs' block count does not.
  TExtentSummary extents;
  if (BtrfsExtentSummary(dirFd, ino, extents) && extents.Compressed) return extents.DiskBytes;
  return allocated < size ? allocated : size;
}

uint32_t GetCompressedSize(const std::string& FileName, uint32_t& HighPart) {
  const std::string::size_type slash = FileName.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : FileName.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  TFdHandle dir(SysCalls().OpenAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  const int64_t size = dir.Valid() ? SizeOnDiskAt(dir.Get(), name) : -1;
  if (size < 0) {
    HighPart = 0;
    return kInvalidFileSize;
  }
  HighPart = static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32);
  return static_cast<uint32_t>(static_cast<uint64_t>(size) & 0xFFFFFFFFu);
}

bool MakeHardLink(const std::string& NewName, const std::string& ExistingName) {
  return SysCalls().LinkAt(AT_FDCWD, ExistingName.c_str(), AT_FDCWD, NewName.c_str(), 0) == 0;
}

}  // namespace hv
