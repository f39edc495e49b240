#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/findfile.h"

namespace hv {

// The extended attributes of files on Linux, which a further name of a file shares with
// it. Safe from any thread.

// The attributes of the open file, names with values, sorted by name; false when they
// cannot be read. The btrfs properties (btrfs.compression) say how the file is stored,
// which the run sets itself, and are left out. Most files have none: one call then.
bool AttributesOf(int fd, std::vector<std::pair<std::string, std::string>>& attributes);

// A digest of the attributes of dir/name (a link is not followed); false when they cannot
// be read. Taken before and after each step of a replacement, next to a check of the
// name's stamp, which tells which file it held: an access list or a capability given
// meanwhile changes it, where the change time cannot tell it from the run's own link and
// exchange.
bool AttributesDigestAt(int dirFd, const std::string& name, uint64_t& digest);

}  // namespace hv
