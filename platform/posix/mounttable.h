#pragma once
// The system's table of mounted file systems, as the volume query and the folder dialog's
// network shares read it. Parsing is separate from reading so that a table given as text
// can be checked on its own. Changes nothing; any thread.
#include <string>
#include <vector>

namespace hv {

// One mounted file system, every field with its escapes undone (bytes).
struct TMountEntry {
  std::string Source;        // what is mounted: a device, "host:/path", "//host/share", ...
  std::string MountPoint;    // the folder it is mounted on
  std::string FileSystem;    // "btrfs", "nfs4", "cifs", ...
  std::string Options;       // the mount's own options, comma-separated
  std::string SuperOptions;  // the file system's options (empty where the form has none)
  bool operator==(const TMountEntry&) const = default;
};

// Undoes the octal escapes (\040 for a space, \134 for a backslash, ...) of a field.
std::string UnescapeMountField(const std::string& field);

// True when the comma-separated list holds the option exactly.
bool HasMountOption(const std::string& options, const std::string& option);

// The lines of a table in /proc/self/mountinfo form (ids, root, mount point, options,
// optional fields up to "-", then type, source and file-system options); lines that do
// not have that form are left out.
std::vector<TMountEntry> ParseMountInfo(const std::string& text);

// The lines of a table in /proc/self/mounts (fstab) form: source, mount point, type and
// options; lines with fewer than three fields are left out.
std::vector<TMountEntry> ParseMounts(const std::string& text);

// The mounts this process sees, in the order they were mounted, and why the table could
// not be read whole (then Entries holds none).
struct TMountTable {
  std::vector<TMountEntry> Entries;
  int Error = 0;  // the system's error number of the open or read that failed, else 0
};
TMountTable ReadMountTable();

}  // namespace hv
