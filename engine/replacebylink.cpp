#include "engine/replacebylink.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <random>
#include <string_view>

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

namespace {

bool IsHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The tag of a name of exactly the form MakeTemporaryName gives: the prefix, a run of 16
// hexadecimal digits, a counter in decimal, a tag of 16 hexadecimal digits, the suffix.
// Anything else (a name of the user's that happens to start and end alike) is not ours.
std::optional<std::string_view> TagOfTemporary(const std::string& name) {
  constexpr size_t kRun = 16, kTag = 16, kPrefix = 8, kSuffix = 4;
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return std::nullopt;
  std::string_view body(name);
  body.remove_prefix(kPrefix);
  body.remove_suffix(kSuffix);
  if (body.size() < kRun + 1 + 1 + 1 + kTag || body[kRun] != '-' || body[body.size() - kTag - 1] != '-')
    return std::nullopt;
  const std::string_view run = body.substr(0, kRun), tag = body.substr(body.size() - kTag);
  const std::string_view counter = body.substr(kRun + 1, body.size() - kRun - kTag - 2);
  const bool decimal = counter.size() <= 20 && (counter.size() == 1 || counter[0] != '0') &&
                       std::all_of(counter.begin(), counter.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!IsHex(run) || !IsHex(tag) || !decimal) return std::nullopt;
  return tag;
}

}  // namespace

bool IsTemporaryName(const std::string& name) { return TagOfTemporary(name).has_value(); }

bool TemporaryNameMadeFor(const std::string& temporary, const std::string& name) {
  const std::optional<std::string_view> tag = TagOfTemporary(temporary);
  return tag && *tag == TagOf(name);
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
                             const std::string& copyName, const TFileStamp& copy, const TSecuritySeen& seen) {
  return ReplaceNameByLink(firstDir, firstName, first, copyDir, copyName, copy, MakeTemporaryName, seen);
}

}  // namespace hv
