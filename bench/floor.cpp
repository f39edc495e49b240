// floor: the least work that replacing copies by hard links takes on a tree, to set
// the optimizer's time against.
//
// It does the optimizer's job with every decision known beforehand: which files are
// copies comes from a listing of the untouched tree (treelist), loaded before the clock
// starts. Timed, in three phases:
//   walk   one readdir per folder and one lstat per entry; folders named "Current" are
//          left out, as the optimizer leaves them out;
//   read   every file whose size another file of the walk shares is read completely
//          once into a buffer (no checksum, no comparison); empty files are not opened;
//   link   each copy (a later name of a content, not read-only) gets one linkat of the
//          content's first name to a temporary name beside it and one renameat over it.
// Prints the phases' seconds and counts on one line.
//
// With --threads N the link phase runs in N threads, each taking the copies of every
// N-th folder (a folder's names are changed by one thread only): what linking costs when
// the machine's cores share it. With --exchange each copy costs three calls instead of
// two: the temporary name is swapped with the copy's (renameat2 RENAME_EXCHANGE) and
// then removed, which lets a replacement look at what it took away before dropping it.
//
// Usage: floor [--threads N] [--exchange] LISTING FOLDER
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/listing.h"
#include "platform/posix/fdhandle.h"

namespace {

constexpr size_t kReadBlock = 1 << 20;
constexpr const char* kSkippedFolder = "Current";

struct TFloorFolder {
  hv::TFdHandle Fd;
  std::string Prefix;  // path relative to the root, ending in "/" (empty for the root)
};

struct TFloorFile {
  uint32_t Folder;
  std::string Name;
  int64_t Size;
  bool ReadOnly;
};

struct TContentKeyHash {
  size_t operator()(const std::pair<int64_t, uint64_t>& k) const { return k.second ^ (k.first * 0x9E3779B97F4A7C15ull); }
};

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

class TFloor {
public:
  TFloor(std::unordered_map<std::string, hvbench::TListedFile> listing, unsigned threads, bool exchange)
      : FListing(std::move(listing)), FThreads(threads), FExchange(exchange) {}

  bool Run(const std::string& root) {
    const auto start = std::chrono::steady_clock::now();
    hv::TFdHandle fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) return Fail("open", root);
    FFolders.push_back({std::move(fd), ""});
    Walk(0);
    const auto walked = std::chrono::steady_clock::now();
    std::unordered_map<int64_t, uint32_t> sizeCount;
    for (const TFloorFile& file : FFiles) ++sizeCount[file.Size];
    auto buffer = std::make_unique<char[]>(kReadBlock);
    std::vector<uint32_t> shared;
    for (uint32_t i = 0; i < FFiles.size(); ++i) {
      if (sizeCount[FFiles[i].Size] < 2) continue;
      shared.push_back(i);
      if (FFiles[i].Size > 0) ReadWhole(FFiles[i], buffer.get());
    }
    const auto read = std::chrono::steady_clock::now();
    LinkCopies(shared);
    const auto linked = std::chrono::steady_clock::now();
    std::printf("floor %.3f walk %.3f read %.3f link %.3f files %zu folders %zu read_files %lld read_bytes %lld "
                "copies %lld threads %u%s\n",
                Seconds(start, linked), Seconds(start, walked), Seconds(walked, read), Seconds(read, linked),
                FFiles.size(), FFolders.size(), static_cast<long long>(FReadFiles),
                static_cast<long long>(FReadBytes), static_cast<long long>(FCopies.load()), FThreads,
                FExchange ? " exchange" : "");
    return !FFailed;
  }

private:
  void Walk(uint32_t folder) {
    const int dirFd = FFolders[folder].Fd.Get();
    int dup = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = dup < 0 ? nullptr : ::fdopendir(dup);
    if (!dir) {
      if (dup >= 0) ::close(dup);
      Fail("opendir", FFolders[folder].Prefix);
      return;
    }
    std::vector<std::string> subfolders;
    while (dirent* d = ::readdir(dir)) {
      if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
      struct stat st;
      if (::fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (std::strcmp(d->d_name, kSkippedFolder) != 0) subfolders.emplace_back(d->d_name);
      } else if (S_ISREG(st.st_mode)) {
        FFiles.push_back({folder, d->d_name, st.st_size, (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0});
      }
    }
    ::closedir(dir);
    for (const std::string& name : subfolders) {
      hv::TFdHandle sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub.Valid()) {
        Fail("open", FFolders[folder].Prefix + name);
        continue;
      }
      FFolders.push_back({std::move(sub), FFolders[folder].Prefix + name + "/"});
      Walk(static_cast<uint32_t>(FFolders.size() - 1));
    }
  }

  void ReadWhole(const TFloorFile& file, char* buffer) {
    hv::TFdHandle fd(::openat(FFolders[file.Folder].Fd.Get(), file.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
      Fail("open", FFolders[file.Folder].Prefix + file.Name);
      return;
    }
    // The size is known from the walk, so no read is spent on finding the end.
    for (int64_t done = 0; done < file.Size;) {
      const ssize_t n = ::read(fd.Get(), buffer, kReadBlock);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
      FReadBytes += n;
    }
    ++FReadFiles;
  }

  // Decides the copies (a later name of a content, not read-only) and links them.
  void LinkCopies(const std::vector<uint32_t>& shared) {
    std::unordered_map<std::pair<int64_t, uint64_t>, uint32_t, TContentKeyHash> first;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> work(FThreads);  // (copy, original)
    for (uint32_t i : shared) {
      const TFloorFile& file = FFiles[i];
      auto listed = FListing.find(hvbench::EscapedPath(FFolders[file.Folder].Prefix + file.Name));
      if (listed == FListing.end()) {
        Fail("not in the listing:", FFolders[file.Folder].Prefix + file.Name);
        continue;
      }
      auto [original, isNew] = first.try_emplace({listed->second.Size, listed->second.Hash}, i);
      if (!isNew && !file.ReadOnly) work[file.Folder % FThreads].emplace_back(i, original->second);
    }
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < FThreads; ++t) threads.emplace_back([&, t] { Link(work[t], t); });
    Link(work[0], 0);
    for (std::thread& thread : threads) thread.join();
  }

  void Link(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, unsigned thread) {
    const std::string stem = ".floor-" + std::to_string(::getpid()) + "-" + std::to_string(thread) + "-";
    for (const auto& [copy, original] : pairs) {
      const TFloorFile& file = FFiles[copy];
      const TFloorFile& target = FFiles[original];
      const int dir = FFolders[file.Folder].Fd.Get();
      const std::string temporary = stem + std::to_string(copy) + ".tmp";
      if (::linkat(FFolders[target.Folder].Fd.Get(), target.Name.c_str(), dir, temporary.c_str(), 0) != 0) {
        Fail("linkat", FFolders[file.Folder].Prefix + file.Name);
        continue;
      }
      if (FExchange) {
        if (::renameat2(dir, temporary.c_str(), dir, file.Name.c_str(), RENAME_EXCHANGE) != 0) {
          Fail("renameat2", FFolders[file.Folder].Prefix + file.Name);
          ::unlinkat(dir, temporary.c_str(), 0);
          continue;
        }
        if (::unlinkat(dir, temporary.c_str(), 0) != 0) Fail("unlinkat", FFolders[file.Folder].Prefix + temporary);
      } else if (::renameat(dir, temporary.c_str(), dir, file.Name.c_str()) != 0) {
        Fail("renameat", FFolders[file.Folder].Prefix + file.Name);
        ::unlinkat(dir, temporary.c_str(), 0);
        continue;
      }
      ++FCopies;
    }
  }

  bool Fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "floor: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    FFailed = true;
    return false;
  }

  std::unordered_map<std::string, hvbench::TListedFile> FListing;
  std::vector<TFloorFolder> FFolders;
  std::vector<TFloorFile> FFiles;
  int64_t FReadFiles = 0;
  int64_t FReadBytes = 0;
  unsigned FThreads;
  bool FExchange;
  std::atomic<int64_t> FCopies{0};
  std::atomic<bool> FFailed{false};
};

// Every folder stays open for the link phase, so the descriptor limit goes to its maximum.
void RaiseDescriptorLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 1;
  bool exchange = false;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    if (std::strcmp(argv[arg], "--threads") == 0 && arg + 1 < argc) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++arg])));
    } else if (std::strcmp(argv[arg], "--exchange") == 0) {
      exchange = true;
    } else {
      break;
    }
  }
  if (argc - arg != 2) {
    std::fprintf(stderr, "usage: floor [--threads N] [--exchange] LISTING FOLDER\n");
    return 2;
  }
  std::unordered_map<std::string, hvbench::TListedFile> listing;
  if (!hvbench::ReadListing(argv[arg], listing)) {
    std::fprintf(stderr, "floor: cannot read the listing %s\n", argv[arg]);
    return 2;
  }
  RaiseDescriptorLimit();
  TFloor floor(std::move(listing), threads, exchange);
  return floor.Run(argv[arg + 1]) ? 0 : 1;
}
