#pragma once
// The changes to names that a person asks for in the folder dialog: renaming an entry and
// making a new folder. Paths are bytes. Any thread.
#include <string>

namespace hv {

// Renames from to to, never replacing an entry that is already at to; false when to exists
// or the rename fails. Where the file system cannot refuse a replacement by itself, to is
// looked up first, which leaves a short window for a name made meanwhile.
bool RenameNoReplace(const std::string& from, const std::string& to);

enum class TMakeFolderResult : uint8_t { Made, Exists, Failed };

// Makes the folder path with the permissions the process's defaults allow.
TMakeFolderResult CreateFolder(const std::string& path);

}  // namespace hv
