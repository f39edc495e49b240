#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include <memory>

#include "engine/listedfiles.h"
#include "engine/treelisting.h"
#include "engine/treewalk.h"

namespace hv {

// The size on disk of the tree below the chosen folder dir, walked as the optimizer walks:
// each physical file (its TFileId) counted once however many names it has, and data that
// several files of the tree share (clones, reflinked copies, on btrfs) counted once by
// where it lies on the disk; a file whose size on disk cannot be read counted as 0. totalFileCount is set to 0 and then
// raised by 1 for every file name met, links included. Runs in the calling thread.
// keep, when given, receives the folders' listings for the next pass, and listed the
// files met, finished (listedfiles.h).
int64_t MeasureSizeOnDisk(const TChosenFolder& dir, int32_t& totalFileCount, const std::atomic<bool>& stop,
                          TTreeListing* keep = nullptr, TListedFiles* listed = nullptr);
// What the measuring pass before the replacement hands on: the size on disk and file
// count as above, the folders' listings and the files met, finished.
struct TMeasured {
  int64_t Size = 0;
  int32_t Files = 0;
  std::unique_ptr<TTreeListing> Listing;
  std::unique_ptr<TListedFiles> Listed;
};
TMeasured MeasureTree(const TChosenFolder& dir, const std::atomic<bool>& stop);
// The same for the folder at dir, opened for this pass alone.
int64_t MeasureSizeOnDisk(const std::string& dir, int32_t& totalFileCount, const std::atomic<bool>& stop,
                          TTreeListing* keep = nullptr, TListedFiles* listed = nullptr);

}  // namespace hv
