#pragma once
// What the names of a tree hold after a replacement in its root folder, over the rows of
// TTempTree::Contents().
#include <string>
#include <utility>
#include <vector>

#include "engine/replacebylink.h"

namespace hvtest {

using TContents = std::vector<std::pair<std::string, std::string>>;

// The bytes are held by the name, or by a temporary name beside it.
inline bool Reachable(const TContents& contents, const std::string& name, const std::string& bytes) {
  for (const auto& [path, content] : contents)
    if ((path == name || hv::IsTemporaryName(path)) && content == bytes) return true;
  return false;
}

inline bool Exists(const TContents& contents, const std::string& name) {
  for (const auto& entry : contents)
    if (entry.first == name) return true;
  return false;
}

}  // namespace hvtest
