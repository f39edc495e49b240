#pragma once
#include <string>

namespace hv {

// True when the calling process can read how many bytes the compressed data of files
// below path takes on disk (on btrfs: the extent items, which need CAP_SYS_ADMIN).
// Without it a compressed file's size on disk is measured by its length, so what
// compression saves does not show. Changes nothing.
bool CompressedSizesReadable(const std::string& path);

}  // namespace hv
