// treelist: a content listing of a folder tree, to check that a deduplicating tool left
// every name with its bytes, and to count what it linked.
//
// Writes one line per entry below FOLDER, sorted by path:
//   F <size> <content hash> <path>    regular file
//   D <path>                          folder
//   L <path> / O <path>               symbolic link / anything else
// Paths are relative, with backslash, control and non-ASCII bytes escaped as \xHH. Two
// listings are equal exactly when every name still exists, of the same kind, with the
// same bytes; link counts, inodes and times are left out on purpose.
// On standard error it prints counts: names, inodes, contents (distinct size and hash),
// copies (names - contents) and linked (names - inodes), over the whole tree and outside
// folders named "Current".
//
// Usage: treelist FOLDER [> listing]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/listing.h"
#include "platform/posix/fdhandle.h"

namespace {

constexpr size_t kReadBlock = 1 << 20;

uint64_t Rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

// A fast 64-bit hash over four independent lanes; good enough to tell contents apart in
// a listing (not meant to resist a chosen collision).
class TContentHash {
public:
  void Update(const char* p, size_t n) {
    FLength += n;
    if (FPending > 0) {
      const size_t take = std::min(n, sizeof FBlock - FPending);
      std::memcpy(FBlock + FPending, p, take);
      FPending += take;
      p += take;
      n -= take;
      if (FPending < sizeof FBlock) return;
      Round(FBlock);
      FPending = 0;
    }
    for (; n >= sizeof FBlock; p += sizeof FBlock, n -= sizeof FBlock) Round(p);
    std::memcpy(FBlock, p, n);
    FPending = n;
  }

  uint64_t Finish() {
    std::memset(FBlock + FPending, 0, sizeof FBlock - FPending);
    if (FPending > 0) Round(FBlock);
    uint64_t h = FLength * 0x9E3779B97F4A7C15ull;
    for (uint64_t lane : FLanes) h = Rotl(h ^ lane, 27) * 0xC2B2AE3D27D4EB4Full + 0x165667B19E3779F9ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 29);
  }

private:
  void Round(const char* p) {
    for (int i = 0; i < 4; ++i) {
      uint64_t w;
      std::memcpy(&w, p + 8 * i, 8);
      FLanes[i] = Rotl(FLanes[i] + w * 0xC2B2AE3D27D4EB4Full, 31) * 0x9E3779B97F4A7C15ull;
    }
  }

  uint64_t FLanes[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
  char FBlock[32];
  size_t FPending = 0;
  uint64_t FLength = 0;
};

struct TCounts {
  int64_t Names = 0;
  std::set<std::pair<dev_t, ino_t>> Inodes;
  std::set<std::pair<int64_t, uint64_t>> Contents;

  void Print(const char* label) const {
    const auto inodes = static_cast<int64_t>(Inodes.size());
    const auto contents = static_cast<int64_t>(Contents.size());
    std::fprintf(stderr, "%s names %lld inodes %lld contents %lld copies %lld linked %lld\n", label,
                 static_cast<long long>(Names), static_cast<long long>(inodes), static_cast<long long>(contents),
                 static_cast<long long>(Names - contents), static_cast<long long>(Names - inodes));
  }
};

class TLister {
public:
  bool Run(const std::string& root) {
    hv::TFdHandle fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
      std::fprintf(stderr, "treelist: %s: %s\n", root.c_str(), std::strerror(errno));
      return false;
    }
    FBuffer = std::make_unique<char[]>(kReadBlock);
    Folder(fd.Get(), "", false);
    std::sort(FLines.begin(), FLines.end());
    for (const auto& line : FLines) std::fputs(line.second.c_str(), stdout);
    FAll.Print("all");
    FOutsideCurrent.Print("outside-Current");
    return !FFailed;
  }

private:
  void Folder(int dirFd, const std::string& prefix, bool inCurrent) {
    int dup = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = dup < 0 ? nullptr : ::fdopendir(dup);
    if (!dir) {
      if (dup >= 0) ::close(dup);
      Fail(prefix);
      return;
    }
    std::vector<std::string> names;
    while (dirent* d = ::readdir(dir)) {
      if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) names.emplace_back(d->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
      const std::string path = prefix + name;
      struct stat st;
      if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        Fail(path);
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        Add(path, "D " + hvbench::EscapedPath(path) + "\n");
        hv::TFdHandle sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.Valid()) Folder(sub.Get(), path + "/", inCurrent || name == "Current");
        else Fail(path);
      } else if (S_ISREG(st.st_mode)) {
        File(dirFd, name, path, st, inCurrent);
      } else {
        Add(path, (S_ISLNK(st.st_mode) ? "L " : "O ") + hvbench::EscapedPath(path) + "\n");
      }
    }
  }

  void File(int dirFd, const std::string& name, const std::string& path, const struct stat& st, bool inCurrent) {
    const auto id = std::make_pair(st.st_dev, st.st_ino);
    auto known = FHashes.find(id);
    uint64_t hash = 0;
    if (known != FHashes.end()) {
      hash = known->second;
    } else if (!HashFile(dirFd, name, hash)) {
      Fail(path);
      return;
    } else {
      FHashes.emplace(id, hash);
    }
    char head[64];
    std::snprintf(head, sizeof head, "F %lld %016llx ", static_cast<long long>(st.st_size),
                  static_cast<unsigned long long>(hash));
    Add(path, head + hvbench::EscapedPath(path) + "\n");
    for (TCounts* counts : {&FAll, inCurrent ? nullptr : &FOutsideCurrent}) {
      if (!counts) continue;
      ++counts->Names;
      counts->Inodes.insert(id);
      counts->Contents.insert({st.st_size, hash});
    }
  }

  bool HashFile(int dirFd, const std::string& name, uint64_t& hash) {
    hv::TFdHandle fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) return false;
    TContentHash content;
    for (;;) {
      const ssize_t n = ::read(fd.Get(), FBuffer.get(), kReadBlock);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      content.Update(FBuffer.get(), static_cast<size_t>(n));
    }
    hash = content.Finish();
    return true;
  }

  void Add(const std::string& path, std::string line) { FLines.emplace_back(path, std::move(line)); }

  void Fail(const std::string& path) {
    std::fprintf(stderr, "treelist: %s: %s\n", path.c_str(), std::strerror(errno));
    FFailed = true;
  }

  struct TIdHash {
    size_t operator()(const std::pair<dev_t, ino_t>& id) const { return id.second * 0x9E3779B97F4A7C15ull ^ id.first; }
  };

  std::unique_ptr<char[]> FBuffer;
  std::vector<std::pair<std::string, std::string>> FLines;
  std::unordered_map<std::pair<dev_t, ino_t>, uint64_t, TIdHash> FHashes;
  TCounts FAll;
  TCounts FOutsideCurrent;
  bool FFailed = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: treelist FOLDER\n");
    return 2;
  }
  TLister lister;
  return lister.Run(argv[1]) ? 0 : 1;
}
