#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

namespace hvbench {

// The content of one file as a tree listing (treelist) gives it.
struct TListedFile {
  int64_t Size = 0;
  uint64_t Hash = 0;
};

// A path relative to the listed folder, as it appears in a listing: backslash, control
// and non-ASCII bytes as \xHH, so that every name fits on one line.
std::string EscapedPath(const std::string& path);

// Reads the "F" lines of a listing into path -> content; false when the file cannot be
// read or a line is malformed.
bool ReadListing(const std::string& file, std::unordered_map<std::string, TListedFile>& files);

}  // namespace hvbench
