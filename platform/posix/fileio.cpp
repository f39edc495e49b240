#include "platform/fileio.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/attributes.h"
#include "platform/posix/btrfsfile.h"
#include "platform/syscalls.h"

namespace hv {

namespace {

int64_t Nanoseconds(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

TFileStamp StampFrom(const struct stat& st) {
  return TFileStamp{st.st_ino,          st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim),
                    st.st_mode & 07777, st.st_uid,  st.st_gid};
}

// The allocated bytes, but no more than the length: what a file is on disk unless its
// extents say it is stored compressed (btrfs' block count does not tell that).
int64_t SizeFromBlocks(const TSearchRec& file) {
  const int64_t allocated = file.Blocks * 512;
  return allocated < file.Size ? allocated : file.Size;
}

// The flags that change what may be done through a name: an append-only file takes no
// rewrite, a file without copy-on-write shares no extents.
constexpr unsigned kFlagsThatMatter = FS_APPEND_FL | FS_NOCOW_FL;

// The places of the file's data that the file system marks shared with another file
// (FIEMAP), each once; nothing where it cannot tell.
void AddSharedPlaces(int dirFd, const TSearchRec& file, std::vector<std::pair<uint64_t, int64_t>>& places) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  TFdHandle fd(SysCalls().OpenAt(dirFd, file.Name.c_str(), kFlags, 0));
  struct stat st;
  if (!fd.Valid() || SysCalls().FStat(fd.Get(), &st) != 0 || st.st_ino != file.Ino || st.st_dev != file.Dev) return;
  constexpr uint32_t kAsked = 64;
  alignas(fiemap) char buffer[sizeof(fiemap) + kAsked * sizeof(fiemap_extent)];
  auto* map = reinterpret_cast<fiemap*>(buffer);
  const size_t first = places.size();
  for (uint64_t start = 0;;) {
    std::memset(buffer, 0, sizeof buffer);
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_extent_count = kAsked;
    if (SysCalls().Ioctl(fd.Get(), FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) break;
    bool last = false;
    for (uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST) != 0;
      constexpr uint32_t kNoPlace = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_DATA_INLINE |
                                    FIEMAP_EXTENT_NOT_ALIGNED | FIEMAP_EXTENT_UNWRITTEN;
      if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) && !(extent.fe_flags & kNoPlace))
        places.emplace_back(extent.fe_physical, static_cast<int64_t>(extent.fe_length));
    }
    const fiemap_extent& end = map->fm_extents[map->fm_mapped_extents - 1];
    if (last || end.fe_logical + end.fe_length <= start) break;
    start = end.fe_logical + end.fe_length;
  }
  std::sort(places.begin() + static_cast<std::ptrdiff_t>(first), places.end());
  places.erase(std::unique(places.begin() + static_cast<std::ptrdiff_t>(first), places.end()), places.end());
}

void SizesAndPlaces(int dirFd, const std::vector<const TSearchRec*>& files, std::vector<int64_t>& sizes,
                    TDataPlaces* places);

}  // namespace

namespace {

// The attributes through list (the names, as llistxattr gives them) and get (a value, as
// lgetxattr gives it).
template <typename TList, typename TGet>
bool AttributesThrough(const TList& list, const TGet& get, std::vector<std::pair<std::string, std::string>>& attributes) {
  attributes.clear();
  // Most files have a few short names, which one call into a buffer of this size lists;
  // only longer lists are asked their size first.
  constexpr size_t kNamesAtOnce = 512;
  std::string names(kNamesAtOnce, '\0');
  ssize_t listed = list(names.data(), names.size());
  if (listed < 0 && errno != ERANGE) return errno == ENOTSUP;  // a file system without them
  if (listed >= 0) names.resize(static_cast<size_t>(listed));
  for (int attempt = 0; listed < 0 && attempt < 8; ++attempt) {
    const ssize_t size = list(nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    names.resize(static_cast<size_t>(size));
    listed = list(names.data(), names.size());
    if (listed >= 0) names.resize(static_cast<size_t>(listed));
    else if (errno != ERANGE) return false;
  }
  if (listed < 0) names.clear();
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (name.empty() || name.starts_with("btrfs.")) continue;
    std::string value;
    ssize_t got = -1;
    for (int attempt = 0; attempt < 8 && got < 0; ++attempt) {
      const ssize_t size = get(name.c_str(), nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<size_t>(size));
      got = get(name.c_str(), value.data(), value.size());
      if (got < 0 && errno != ERANGE) break;
    }
    // One removed since it was listed moved the change time, which the replacement sees.
    if (got < 0 && errno == ENODATA) continue;
    if (got < 0) return false;
    value.resize(static_cast<size_t>(got));
    attributes.emplace_back(name, std::move(value));
  }
  std::sort(attributes.begin(), attributes.end());
  return true;
}

}  // namespace

bool AttributesOf(int fd, std::vector<std::pair<std::string, std::string>>& attributes) {
  return AttributesThrough([fd](char* list, size_t size) { return ::flistxattr(fd, list, size); },
                           [fd](const char* name, void* value, size_t size) { return ::fgetxattr(fd, name, value, size); },
                           attributes);
}

namespace {

uint64_t DigestOf(const std::vector<std::pair<std::string, std::string>>& attributes) {
  uint64_t hash = TSecuritySeen::kNoAttributes;  // FNV-1a's offset basis
  auto add = [&](const std::string& text) {
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
    hash = (hash ^ text.size()) * 0x100000001b3ull;
  };
  for (const auto& [key, value] : attributes) {
    add(key);
    add(value);
  }
  return hash;
}

bool AttributesByFolder(int dirFd, const std::string& name, std::vector<std::pair<std::string, std::string>>& attributes,
                        bool& answered) {
  static std::atomic<bool> missing{false};
  answered = false;
  if (missing.load(std::memory_order_relaxed)) return false;
  // A kernel without the calls answers ENOSYS once, and is not asked again.
  const auto list = [&](char* names, size_t size) { return SysCalls().ListXattrAt(dirFd, name.c_str(), names, size); };
  const auto get = [&](const char* key, void* value, size_t size) {
    return SysCalls().GetXattrAt(dirFd, name.c_str(), key, value, size);
  };
  const bool read = AttributesThrough(list, get, attributes);
  if (!read && errno == ENOSYS) missing.store(true, std::memory_order_relaxed);
  // A filter of system calls may refuse the new calls so: the path then answers.
  if (!read && (errno == ENOSYS || errno == EPERM)) return false;
  answered = true;
  return read;
}

}  // namespace

bool AttributesDigestAt(int dirFd, const std::string& name, uint64_t& digest) {
  // Read by the name through the folder's descriptor, without opening the file: no call
  // that may wait stands between a replacement's check of its folders and its link. A
  // kernel without the calls by descriptor is given the folder's path under /proc, which
  // costs a longer lookup.
  std::vector<std::pair<std::string, std::string>> attributes;
  bool answered = false;
  if (!AttributesByFolder(dirFd, name, attributes, answered)) {
    if (answered) return false;
    char folder[48];
    std::snprintf(folder, sizeof folder, "/proc/self/fd/%d/", dirFd);
    const std::string path = folder + name;
    if (!AttributesThrough([&](char* list, size_t size) { return ::llistxattr(path.c_str(), list, size); },
                           [&](const char* key, void* value, size_t size) {
                             return ::lgetxattr(path.c_str(), key, value, size);
                           },
                           attributes))
      return false;
  }
  digest = DigestOf(attributes);
  return true;
}

namespace {

unsigned FlagsOf(int fd) {
  unsigned flags = 0;
  // A file system without the flags has none of them.
  return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags : 0;
}

}  // namespace

TSecurityMatch SameSecurity(int firstDir, const std::string& firstName, const TFileStamp& first, int copyDir,
                            const std::string& copyName, const TFileStamp& copy, TSecuritySeen* seen) {
  TFileStamp firstNow, copyNow;
  // Another file at either name, or none, is a change since its stamp, as is a stamp
  // that moved: the replacement says so, as it checks both stamps.
  const auto changed = [] { return errno == ESTALE || errno == ENOENT; };
  TFdHandle a = OpenFileForRead(firstDir, firstName, first.Ino, &firstNow);
  if (!a.Valid()) return changed() ? TSecurityMatch::Same : TSecurityMatch::Differs;
  TFdHandle b = OpenFileForRead(copyDir, copyName, copy.Ino, &copyNow);
  if (!b.Valid()) return changed() ? TSecurityMatch::Same : TSecurityMatch::Differs;
  if (firstNow != first || copyNow != copy) return TSecurityMatch::Same;
  constexpr unsigned kFixed = FS_IMMUTABLE_FL | FS_APPEND_FL;
  const unsigned x = FlagsOf(a.Get()), y = FlagsOf(b.Get());
  if (x & kFixed) return TSecurityMatch::FirstImmutable;
  if (y & kFixed) return TSecurityMatch::CopyImmutable;
  if ((x & kFlagsThatMatter) != (y & kFlagsThatMatter)) return TSecurityMatch::Differs;
  std::vector<std::pair<std::string, std::string>> p, q;
  if (!AttributesOf(a.Get(), p) || !AttributesOf(b.Get(), q) || p != q) return TSecurityMatch::Differs;
  if (seen) *seen = TSecuritySeen{true, DigestOf(p)};
  return TSecurityMatch::Same;
}

bool StampOf(int dirFd, const std::string& name, TFileStamp& stamp) {
  struct stat st;
  if (SysCalls().FStatAt(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp = StampFrom(st);
  return true;
}

TFdHandle OpenFileForRead(int dirFd, const std::string& name, TFileIndex ino, TFileStamp* stamp) {
  TFdHandle fd(SysCalls().OpenAt(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  struct stat st;
  if (!fd.Valid() || SysCalls().FStat(fd.Get(), &st) != 0) return TFdHandle();
  if (!S_ISREG(st.st_mode) || st.st_ino != ino) {
    NoteChange();  // another file stands at the name now
    return TFdHandle();
  }
  if (stamp) *stamp = StampFrom(st);
  return fd;
}

int64_t ReadFile(int fd, void* buffer, size_t count) {
  for (;;) {
    const ssize_t n = SysCalls().Read(fd, buffer, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool SeekToStart(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }

void NoteChange() { errno = ESTALE; }

bool LastFailureWasChange() { return errno == ESTALE; }

TFailureKind LastFailureKind() {
  switch (errno) {
    case ESTALE: return TFailureKind::Changed;
    case ENOSPC:
    case EDQUOT: return TFailureKind::NoSpace;
    case EIO: return TFailureKind::IoError;
    case EROFS: return TFailureKind::ReadOnlyDrive;
    default: return TFailureKind::Other;
  }
}

bool RemoveFileAt(int dirFd, const std::string& name, TFileIndex ino) {
  TFileStamp now;
  return StampOf(dirFd, name, now) && now.Ino == ino && SysCalls().UnlinkAt(dirFd, name.c_str(), 0) == 0;
}

bool OwnerOf(int, const TSearchRec& file, TOwner& owner) {
  owner = TOwner{file.Uid, file.Gid, file.Mode & 07777};
  return true;
}

int64_t SizeOnDiskOf(int dirFd, const TSearchRec& file) {
  std::vector<int64_t> sizes;
  SizesOnDiskOf(dirFd, {&file}, sizes);
  return sizes[0];
}

void SizesOnDiskOf(int dirFd, const std::vector<const TSearchRec*>& files, std::vector<int64_t>& sizes) {
  SizesAndPlaces(dirFd, files, sizes, nullptr);
}

void SizesOnDiskOf(int dirFd, const std::vector<const TSearchRec*>& files, std::vector<int64_t>& sizes,
                   TDataPlaces& places) {
  SizesAndPlaces(dirFd, files, sizes, &places);
}

namespace {

void SizesAndPlaces(int dirFd, const std::vector<const TSearchRec*>& files, std::vector<int64_t>& sizes,
                    TDataPlaces* places) {
  if (places) {
    places->Places.clear();
    places->Ends.clear();
  }
  sizes.resize(files.size());
  for (size_t i = 0; i < files.size(); ++i) sizes[i] = SizeFromBlocks(*files[i]);
  // The extent search reads the subvolume of the descriptor it is given: a file that
  // lies on another (a mount over a name of the folder) is read through itself.
  struct stat folder;
  const bool folderKnown = SysCalls().FStat(dirFd, &folder) == 0;
  std::vector<uint64_t> inos;
  for (const TSearchRec* file : files)
    if (!folderKnown || file->Dev == folder.st_dev) inos.push_back(file->Ino);
  std::sort(inos.begin(), inos.end());
  inos.erase(std::unique(inos.begin(), inos.end()), inos.end());
  std::vector<std::optional<TExtentSummary>> summaries;
  TInodePlaces inodePlaces;
  if (!inos.empty()) BtrfsExtentSummaries(dirFd, inos, summaries, places ? &inodePlaces : nullptr);
  const auto addPlaces = [&](const TInodePlaces& from, size_t k) {
    const size_t first = k == 0 ? 0 : from.Ends[k - 1];
    places->Places.insert(places->Places.end(), from.Places.begin() + static_cast<std::ptrdiff_t>(first),
                          from.Places.begin() + static_cast<std::ptrdiff_t>(from.Ends[k]));
  };
  for (size_t i = 0; i < files.size(); ++i) {
    const TSearchRec& file = *files[i];
    bool placed = false;
    if (!folderKnown || file.Dev == folder.st_dev) {
      const auto at = std::lower_bound(inos.begin(), inos.end(), file.Ino);
      const std::optional<TExtentSummary>& summary = summaries[at - inos.begin()];
      if (summary && summary->Compressed) sizes[i] = summary->DiskBytes;
      if (summary && places && static_cast<size_t>(at - inos.begin()) < inodePlaces.Ends.size()) {
        addPlaces(inodePlaces, static_cast<size_t>(at - inos.begin()));
        placed = true;
      }
    } else {
      TExtentSummary summary;
      TInodePlaces own;
      constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
      TFdHandle fd(SysCalls().OpenAt(dirFd, file.Name.c_str(), kFlags, 0));
      struct stat st;
      if (fd.Valid() && SysCalls().FStat(fd.Get(), &st) == 0 && st.st_ino == file.Ino && st.st_dev == file.Dev &&
          BtrfsExtentSummary(fd.Get(), file.Ino, summary, places ? &own : nullptr)) {
        if (summary.Compressed) sizes[i] = summary.DiskBytes;
        if (places && !own.Ends.empty()) {
          addPlaces(own, 0);
          placed = true;
        }
      }
    }
    // Without the extent items (not root): the places the file system marks shared.
    if (places && !placed && file.Blocks > 0) AddSharedPlaces(dirFd, file, places->Places);
    if (places) places->Ends.push_back(static_cast<uint32_t>(places->Places.size()));
  }
}

}  // namespace

int64_t SizeOnDiskAt(int dirFd, const std::string& name) {
  struct stat st;
  if (SysCalls().FStatAt(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return -1;
  TSearchRec file;
  file.Dev = st.st_dev;
  file.Ino = st.st_ino;
  file.Size = st.st_size;
  file.Blocks = st.st_blocks;
  return SizeOnDiskOf(dirFd, file);
}

int64_t SizeOnDiskOfPath(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  TFdHandle dir(SysCalls().OpenAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  return dir.Valid() ? SizeOnDiskAt(dir.Get(), name) : -1;
}

bool FreeSpaceOf(int dirFd, int64_t& bytes) {
  // btrfs gives back the room of removed data when its transaction is written.
  struct statvfs fs;
  if (::syncfs(dirFd) != 0 || ::fstatvfs(dirFd, &fs) != 0) return false;
  bytes = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
  return true;
}

bool CompressFileAt(int dirFd, const std::string& name, bool compress) {
  // Defragmenting needs write access to the file; O_NOFOLLOW keeps a link's target out.
  TFdHandle fd(SysCalls().OpenAt(dirFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  if (!fd.Valid()) return false;
  struct stat st;
  if (SysCalls().FStat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return compress ? BtrfsCompress(fd.Get()) : BtrfsDecompress(fd.Get());
}

bool MakeLink(const std::string& newPath, const std::string& existingPath) {
  return SysCalls().LinkAt(AT_FDCWD, existingPath.c_str(), AT_FDCWD, newPath.c_str(), 0) == 0;
}

}  // namespace hv
