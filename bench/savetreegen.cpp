// savetreegen: writes a folder of saved games for the benchmarks, the same bytes for the
// same options on every machine.
//
// The tree is a game's save folder: Slot001/ ... SlotNNN/ and a Current/ working copy.
// Each slot starts as a copy of the slot before and rewrites some of its files: world
// regions the player walked through, the character, the thumbnail. Some rewrites keep
// the size and change a few bytes in the middle (a counter or a time stamp), the case
// where a first and last block tell nothing. Sizes are heavy-tailed (many small files,
// a few multi-megabyte screenshots and level files); there are empty flag files, hidden
// (".name") files and read-only (0444) files. The bytes are semi-compressible: text
// records, binary runs and zero runs, never all zeros nor all random.
//
// Modes: the default "save" mode aims at --files and --bytes; --small writes files of
// 0-4 KiB only (about 200,000 of them by default, 7 of 8 unchanged copies).
//
// Usage: savetreegen [--small] [--flat] [--seed N] [--files N] [--bytes N] [--change X] FOLDER
//   --change multiplies every rewrite rate (1 by default).
//   --flat writes every file of every slot into FOLDER itself, its path's "/" written "-"
//   ("Slot001-world-r03-c_045.dat"): the same files and bytes in one huge folder.
// Prints one summary line: files, folders, bytes, contents, copies.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/posix/fdhandle.h"

namespace {

constexpr size_t kUnit = 4096;              // content is built from units of this size
constexpr size_t kCorpusBytes = 1 << 20;    // semi-compressible bytes the units come from
constexpr size_t kWriteBlock = 1 << 20;
constexpr int64_t kMaxFileBytes = 64LL << 20;
constexpr int64_t kSmallMaxBytes = 4096;
constexpr size_t kPatchBytes = 8;           // bytes a same-size rewrite changes

uint64_t Mix(uint64_t a, uint64_t b) {
  uint64_t z = a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// splitmix64: small, fast and the same everywhere (the standard distributions are not).
class TRandom {
public:
  explicit TRandom(uint64_t seed) : FState(seed) {}
  uint64_t Next() {
    uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }
  bool Chance(double p) { return Uniform() < p; }
  double Normal() {
    const double u1 = std::max(Uniform(), 1e-300);
    const double u2 = Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }
  double LogNormal(double median, double sigma) { return median * std::exp(sigma * Normal()); }

private:
  uint64_t FState;
};

// A kind of file in a slot: where it lies, how big it tends to be, how often a new slot
// rewrites it and how often such a rewrite keeps the size.
struct TFileKind {
  const char* Pattern;  // printf pattern for the relative path; %d takes the file's number
  int Count;            // files of this kind in a slot (before scaling to --files)
  double MedianBytes;   // 0: always empty
  double Sigma;
  double Rewrite;       // chance that a new slot rewrites the file
  double SameSize;      // chance that a rewrite keeps the size and changes the middle
  bool ReadOnly;
  bool Fixed;           // count is not scaled (one character, one thumbnail, ...)
};

const std::vector<TFileKind>& SaveKinds() {
  static const std::vector<TFileKind> kinds = {
      {"world/region/r.%d.dat", 280, 24e3, 1.3, 0.12, 0.4, false, false},
      {"world/poi/poi_%03d.dat", 50, 4e3, 1.0, 0.10, 0.3, false, false},
      {"party/member_%02d.sav", 8, 48e3, 0.6, 0.30, 0.5, false, false},
      {"screenshots/shot_%02d.png", 4, 1.5e6, 0.6, 0.02, 0.0, false, false},
      {"cache/.c%03d", 16, 1e3, 1.0, 0.50, 0.3, false, false},
      {"flags/f%03d.flag", 12, 0, 0, 0, 0, false, false},
      {"mods/mod%02d.cfg", 10, 2e3, 0.8, 0.01, 0.0, true, false},
      {"character.sav", 1, 300e3, 0.2, 1.00, 0.5, false, true},
      {"quests.json", 1, 60e3, 0.2, 0.50, 0.3, false, true},
      {"journal.txt", 1, 30e3, 0.2, 0.60, 0.0, false, true},
      {"thumbnail.png", 1, 150e3, 0.1, 1.00, 0.0, false, true},
      {".slotinfo", 1, 200, 0.1, 1.00, 1.0, false, true},
      {"settings.ini", 1, 3e3, 0.1, 0.02, 0.0, true, true},
      {"autosave.lock", 1, 0, 0, 0, 0, false, true},
      {"world/level.dat", 1, 2e6, 0.3, 0.90, 1.0, false, true},
      {"world/.index", 1, 8e3, 0.3, 0.50, 0.5, false, true},
      {"world/seed.dat", 1, 64, 0.0, 0.00, 0.0, true, true},
  };
  return kinds;
}

const std::vector<TFileKind>& SmallKinds() {
  static const std::vector<TFileKind> kinds = {
      {"world/r%02d/c_%03d.dat", 950, 1.2e3, 0.9, 0.12, 0.4, false, false},
      {"flags/f%02d", 20, 0, 0, 0, 0, false, false},
      {"cache/.t%02d", 20, 600, 0.8, 0.50, 0.5, false, false},
      {"meta/m%02d.ini", 10, 900, 0.5, 0.01, 0.0, true, false},
  };
  return kinds;
}

struct TOptions {
  bool Small = false;
  bool Flat = false;
  uint64_t Seed = 1;
  int64_t Files = 0;
  int64_t Bytes = 0;
  double Change = 1.0;
  std::string Folder;
};

// One file of a slot. A content is (Id, Version, Patch, Size): a rewrite either starts a
// new Version (new bytes, maybe a new size) or bumps Patch (same size, the middle differs).
struct TFileState {
  std::string Path;
  uint32_t Kind = 0;
  uint64_t Id = 0;
  uint64_t Version = 0;
  uint32_t Patch = 0;
  int64_t Size = 0;
  bool ReadOnly = false;
};

// The semi-compressible bytes every file's units are cut from.
std::vector<char> MakeCorpus(uint64_t seed) {
  static const char* const kWords[] = {"entity", "chunk", "pos", "hp", "inventory", "quest", "flag", "npc",
                                       "tile",   "owner", "state", "timer", "item", "slot", "biome", "light"};
  TRandom random(Mix(seed, 0xC0FFEE));
  std::vector<char> corpus;
  corpus.reserve(kCorpusBytes + 1024);
  char line[160];
  while (corpus.size() < kCorpusBytes) {
    const double pick = random.Uniform();
    if (pick < 0.60) {
      const int n = std::snprintf(line, sizeof line, "%s %llu %s=(%.2f,%.2f) %s=%u\n", kWords[random.Below(16)],
                                  static_cast<unsigned long long>(random.Below(100000)), kWords[random.Below(16)],
                                  random.Uniform() * 512 - 256, random.Uniform() * 512 - 256,
                                  kWords[random.Below(16)], static_cast<unsigned>(random.Below(1000)));
      corpus.insert(corpus.end(), line, line + n);
    } else if (pick < 0.85) {
      const size_t n = 16 + random.Below(112);
      for (size_t i = 0; i < n; ++i) corpus.push_back(static_cast<char>(random.Next()));
    } else {
      corpus.insert(corpus.end(), 32 + random.Below(480), '\0');
    }
  }
  corpus.resize(kCorpusBytes);
  return corpus;
}

// Fills out with bytes [offset, offset + n) of the file's content.
void FillContent(const std::vector<char>& corpus, uint64_t seed, const TFileState& file, int64_t offset, char* out,
                 size_t n) {
  for (size_t done = 0; done < n;) {
    const uint64_t pos = static_cast<uint64_t>(offset) + done;
    const uint64_t unit = pos / kUnit;
    const size_t inUnit = pos % kUnit;
    const size_t take = std::min(n - done, kUnit - inUnit);
    const uint64_t key = Mix(Mix(Mix(seed, file.Id), file.Version), unit);
    const size_t start = key % (kCorpusBytes - kUnit);
    std::memcpy(out + done, corpus.data() + start + inUnit, take);
    // The unit's first bytes are its key, so that no two units of different contents are
    // equal however the corpus offsets fall.
    for (size_t i = inUnit; i < 8 && i < inUnit + take; ++i) out[done + i - inUnit] = static_cast<char>(key >> (8 * i));
    done += take;
  }
  if (file.Patch == 0 || file.Size == 0) return;
  const int64_t middle = file.Size / 2;
  const uint64_t patch = Mix(Mix(Mix(seed, file.Id), file.Version), 0xFA7C400000000ull + file.Patch);
  for (size_t i = 0; i < kPatchBytes; ++i) {
    const int64_t at = middle + static_cast<int64_t>(i);
    if (at >= file.Size) break;
    if (at >= offset && at < offset + static_cast<int64_t>(n)) out[at - offset] = static_cast<char>(patch >> (8 * i));
  }
}

class TSaveTree {
public:
  explicit TSaveTree(const TOptions& options)
      : FOptions(options), FKinds(options.Small ? SmallKinds() : SaveKinds()), FRandom(Mix(options.Seed, 0x5A7E)) {}

  // The first slot: every kind's files at their initial sizes, scaled to the byte target.
  void Plan() {
    const int64_t files = FOptions.Files > 0 ? FOptions.Files : (FOptions.Small ? 200000 : 40000);
    const int perSlot = FOptions.Small ? 1000 : 400;
    FFolders = std::max<int64_t>(2, (files + perSlot / 2) / perSlot);
    const double perFolder = static_cast<double>(files) / static_cast<double>(FFolders);
    int fixed = 0, scalable = 0;
    for (const TFileKind& kind : FKinds) (kind.Fixed ? fixed : scalable) += kind.Count;
    const double scale = std::max(0.0, (perFolder - fixed) / scalable);
    std::vector<int> counts;
    int planned = 0;
    for (const TFileKind& kind : FKinds) {
      counts.push_back(kind.Fixed ? kind.Count : std::max(1, static_cast<int>(std::lround(kind.Count * scale))));
      planned += counts.back();
    }
    // The first kind, the most numerous, takes what rounding left over.
    counts[0] = std::max(1, counts[0] + static_cast<int>(std::lround(perFolder)) - planned);
    uint64_t nextId = 1;
    for (uint32_t k = 0; k < FKinds.size(); ++k) {
      const TFileKind& kind = FKinds[k];
      for (int i = 0; i < counts[k]; ++i) {
        TFileState file;
        file.Kind = k;
        file.Id = nextId++;
        file.ReadOnly = kind.ReadOnly;
        file.Path = PathOf(kind, i);
        file.Size = DrawSize(kind);
        FSlot.push_back(std::move(file));
      }
    }
    if (!FOptions.Small) ScaleToBytes();
  }

  // Writes Slot001 ... and Current; false on the first failure (reported).
  bool Write() {
    FCorpus = MakeCorpus(FOptions.Seed);
    FBuffer.resize(kWriteBlock);
    if (::mkdir(FOptions.Folder.c_str(), 0755) != 0 && errno != EEXIST) return Fail("mkdir", FOptions.Folder);
    for (int64_t s = 0; s < FFolders; ++s) {
      char name[32];
      if (s + 1 == FFolders) {
        // The working copy: the last slot with the game's changes since it was saved.
        Evolve(0.5);
        std::snprintf(name, sizeof name, "Current");
      } else {
        if (s > 0) Evolve(1.0);
        std::snprintf(name, sizeof name, "Slot%03lld", static_cast<long long>(s + 1));
      }
      if (!WriteSlot(FOptions.Folder + "/" + name + (FOptions.Flat ? "-" : "/"))) return false;
    }
    return true;
  }

  void PrintSummary() const {
    std::printf("files %lld folders %lld bytes %lld contents %zu copies %lld\n", static_cast<long long>(FFiles),
                static_cast<long long>(FFolderCount), static_cast<long long>(FBytes), FContents.size(),
                static_cast<long long>(FFiles - static_cast<int64_t>(FContents.size())));
  }

private:
  std::string PathOf(const TFileKind& kind, int i) const {
    char path[128];
    if (FOptions.Small && std::strchr(kind.Pattern, '%') != std::strrchr(kind.Pattern, '%')) {
      std::snprintf(path, sizeof path, kind.Pattern, i / 100, i % 100);  // 100 per subfolder
    } else {
      std::snprintf(path, sizeof path, kind.Pattern, i);
    }
    return path;
  }

  int64_t DrawSize(const TFileKind& kind) {
    if (kind.MedianBytes <= 0) return 0;
    const int64_t limit = FOptions.Small ? kSmallMaxBytes : kMaxFileBytes;
    const auto size = static_cast<int64_t>(FRandom.LogNormal(kind.MedianBytes, kind.Sigma));
    return std::clamp<int64_t>(size, 1, limit);
  }

  // Scales the first slot's sizes so that all slots together come near --bytes.
  void ScaleToBytes() {
    if (FOptions.Bytes <= 0) return;
    const double target = static_cast<double>(FOptions.Bytes) / static_cast<double>(FFolders);
    for (int round = 0; round < 4; ++round) {
      double sum = 0;
      for (const TFileState& file : FSlot) sum += static_cast<double>(file.Size);
      if (sum <= 0) return;
      const double factor = target / sum;
      for (TFileState& file : FSlot)
        if (file.Size > 0)
          file.Size = std::clamp<int64_t>(static_cast<int64_t>(static_cast<double>(file.Size) * factor), 1,
                                          kMaxFileBytes);
    }
  }

  // The next slot: each file is rewritten with its kind's chance (times rate).
  void Evolve(double rate) {
    for (TFileState& file : FSlot) {
      const TFileKind& kind = FKinds[file.Kind];
      if (file.Size == 0 || !FRandom.Chance(kind.Rewrite * rate * FOptions.Change)) continue;
      if (FRandom.Chance(kind.SameSize)) {
        ++file.Patch;
      } else {
        ++file.Version;
        file.Patch = 0;
        const int64_t limit = FOptions.Small ? kSmallMaxBytes : kMaxFileBytes;
        const double drift = 0.9 + 0.2 * FRandom.Uniform();
        file.Size = std::clamp<int64_t>(static_cast<int64_t>(static_cast<double>(file.Size) * drift) + 1, 1, limit);
      }
    }
  }

  bool WriteSlot(const std::string& slot) {
    std::set<std::string> made;
    for (const TFileState& file : FSlot) {
      std::string path = slot + file.Path;
      if (FOptions.Flat) std::replace(path.begin() + static_cast<std::ptrdiff_t>(slot.size()), path.end(), '/', '-');
      else if (!MakeParents(path, slot, made)) return false;
      if (!WriteFile(path, file)) return false;
      ++FFiles;
      FBytes += file.Size;
      FContents.insert(file.Size == 0 ? TContentKey{0, 0, 0, 0} : TContentKey{file.Id, file.Version, file.Patch,
                                                                               file.Size});
    }
    return true;
  }

  bool MakeParents(const std::string& path, const std::string& slot, std::set<std::string>& made) {
    if (made.insert(slot).second) {
      if (::mkdir(slot.c_str(), 0755) != 0 && errno != EEXIST) return Fail("mkdir", slot);
      ++FFolderCount;
    }
    for (size_t slash = slot.size() - 1; (slash = path.find('/', slash + 1)) != std::string::npos;) {
      const std::string folder = path.substr(0, slash);
      if (!made.insert(folder).second) continue;
      if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return Fail("mkdir", folder);
      ++FFolderCount;
    }
    return true;
  }

  bool WriteFile(const std::string& path, const TFileState& file) {
    hv::TFdHandle fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file.ReadOnly ? 0444 : 0644));
    if (!fd.Valid()) return Fail("create", path);
    for (int64_t offset = 0; offset < file.Size;) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(file.Size - offset, kWriteBlock));
      FillContent(FCorpus, FOptions.Seed, file, offset, FBuffer.data(), n);
      for (size_t done = 0; done < n;) {
        const ssize_t w = ::write(fd.Get(), FBuffer.data() + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return Fail("write", path);
        done += static_cast<size_t>(w);
      }
      offset += static_cast<int64_t>(n);
    }
    if (!fd.Reset()) return Fail("close", path);
    return true;
  }

  bool Fail(const char* what, const std::string& path) const {
    std::fprintf(stderr, "savetreegen: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    return false;
  }

  using TContentKey = std::tuple<uint64_t, uint64_t, uint32_t, int64_t>;

  const TOptions& FOptions;
  const std::vector<TFileKind>& FKinds;
  TRandom FRandom;
  std::vector<TFileState> FSlot;
  std::vector<char> FCorpus;
  std::vector<char> FBuffer;
  std::set<TContentKey> FContents;
  int64_t FFolders = 0;
  int64_t FFiles = 0;
  int64_t FFolderCount = 0;
  int64_t FBytes = 0;
};

int64_t ParseCount(const char* text) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end && (*end == 'k' || *end == 'K')) value *= 1e3;
  else if (end && *end == 'M') value *= 1e6;
  else if (end && *end == 'G') value *= 1e9;
  return static_cast<int64_t>(value);
}

bool ParseOptions(int argc, char** argv, TOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--small") options.Small = true;
    else if (arg == "--flat") options.Flat = true;
    else if (arg == "--seed" && hasValue) options.Seed = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--files" && hasValue) options.Files = ParseCount(argv[++i]);
    else if (arg == "--bytes" && hasValue) options.Bytes = ParseCount(argv[++i]);
    else if (arg == "--change" && hasValue) options.Change = std::strtod(argv[++i], nullptr);
    else if (!arg.empty() && arg[0] != '-' && options.Folder.empty()) options.Folder = arg;
    else return false;
  }
  if (!options.Small && options.Bytes == 0) options.Bytes = 2600000000LL;
  return !options.Folder.empty();
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: savetreegen [--small] [--flat] [--seed N] [--files N] [--bytes N] [--change X] FOLDER\n"
                 "  N takes k, M, G suffixes (powers of 1000)\n");
    return 2;
  }
  TSaveTree tree(options);
  tree.Plan();
  if (!tree.Write()) return 1;
  tree.PrintSummary();
  return 0;
}
