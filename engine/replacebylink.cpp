#include "engine/replacebylink.h"

#include <atomic>
#include <cstdio>
#include <random>

namespace hv {

namespace {

constexpr const char* kTemporaryPrefix = ".hvsave-";
constexpr const char* kTemporarySuffix = ".tmp";

std::string TagOf(const std::string& name) {
  uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a: stable across runs and builds
  for (unsigned char c : name) hash = (hash ^ c) * 0x100000001b3ull;
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(hash));
  return tag;
}

}  // namespace

bool IsTemporaryName(const std::string& name) {
  return name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix);
}

bool TemporaryNameMadeFor(const std::string& temporary, const std::string& name) {
  if (!IsTemporaryName(temporary)) return false;
  const std::string tail = "-" + TagOf(name) + kTemporarySuffix;
  return temporary.ends_with(tail) && temporary.size() > tail.size() + 8;
}

std::string MakeTemporaryName(const std::string& madeFor) {
  static const std::string run = [] {
    std::random_device random;
    char text[20];
    std::snprintf(text, sizeof text, "%08x%08x", random(), random());
    return std::string(text);
  }();
  static std::atomic<unsigned long> counter{0};
  return kTemporaryPrefix + run + "-" + std::to_string(counter.fetch_add(1)) + "-" + TagOf(madeFor) +
         kTemporarySuffix;
}

TReplaceResult ReplaceByLink(TDir firstDir, const std::string& firstName, TFileStamp& first, TDir copyDir,
                             const std::string& copyName, const TFileStamp& copy) {
  return ReplaceNameByLink(firstDir, firstName, first, copyDir, copyName, copy, MakeTemporaryName);
}

}  // namespace hv
