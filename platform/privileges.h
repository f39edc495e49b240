#pragma once

namespace hv {

// Whether the sizes on disk of compressed files can be read as the file system stores
// them: on btrfs the extent search that gives them is open to the administrator only.
bool CanReadCompressedSizes();

}  // namespace hv
