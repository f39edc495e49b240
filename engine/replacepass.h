#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace hv {

// What the replacement pass tells its caller as it goes. Called in the pass's thread.
class TReplaceObserver {
public:
  virtual ~TReplaceObserver() = default;
  virtual void DuplicateReplaced() = 0;
  // After each file, counting from 1.
  virtual void FileProcessed(int32_t processed) = 0;
};

// The replacement pass over the tree below dir (ending in "/"); see savegameutils.h for
// the rules. Returns the number of files handled. Runs in the calling thread and stops
// between files once stop is set.
int32_t OptimizeFolder(const std::string& dir, bool compress, TReplaceObserver& observer,
                       const std::atomic<bool>& stop);

}  // namespace hv
