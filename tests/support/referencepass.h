#pragma once
#include <cstdint>
#include <string>

namespace hvtest {

struct TReferenceResult {
  int32_t Processed = 0;
  int32_t Replaced = 0;
};

// The replacement rules in their plainest form, for comparison with the optimizer: one
// list of contents in order of discovery, every file checksummed, each candidate with an
// equal checksum compared byte for byte, the first equal content of the same owner (owner,
// group and permission bits on Linux; owner and read-only attribute on Windows) taken; a
// leftover temporary name removed when another name of its folder is the same file or
// the name it was made for holds the same bytes. Shares only the walk, the owner query,
// the temporary names and the single-replacement step with the optimizer.
TReferenceResult ReferenceReplace(const std::string& dir);

}  // namespace hvtest
