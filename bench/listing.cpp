/*
 * Loads a tree listing into a map keyed by escaped path, so lookups must pass their raw path
 * through EscapedPath first.
 */
#include "bench/listing.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace hvbench {

std::string EscapedPath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    // Escaping the backslash too keeps a name that literally contains \x41 distinct from an
    // escaped byte.
    if (c < 0x20 || c >= 0x7F || c == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool ReadListing(const std::string& file, std::unordered_map<std::string, TListedFile>& files) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 2 || line[0] != 'F') continue;
    // F <size> <hash> <path>: the path is the rest of the line, spaces included.
    const size_t sizeEnd = line.find(' ', 2);
    // For "F 12 ab x y", sizeEnd is 4 and hashEnd 7, so the path is "x y".
    const size_t hashEnd = sizeEnd == std::string::npos ? sizeEnd : line.find(' ', sizeEnd + 1);
    if (hashEnd == std::string::npos) return false;
    TListedFile listed;
    listed.Size = std::strtoll(line.c_str() + 2, nullptr, 10);
    listed.Hash = std::strtoull(line.c_str() + sizeEnd + 1, nullptr, 16);
    // A repeated path keeps its first entry.
    files.emplace(line.substr(hashEnd + 1), listed);
  }
  return true;
}

}  // namespace hvbench
