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
// equal checksum compared byte for byte, first equal content first. Shares only the walk
// and the single-replacement step with the optimizer.
TReferenceResult ReferenceReplace(const std::string& dir);

}  // namespace hvtest
