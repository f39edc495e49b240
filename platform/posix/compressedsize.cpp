#include "platform/compressedsize.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/posix/btrfsfile.h"
#include "platform/posix/fdhandle.h"

namespace hv {

bool CompressedSizesReadable(const std::string& path) {
  TFdHandle dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return false;
  struct stat st {};
  if (::fstat(dir.Get(), &st) != 0) return false;
  // The folder's own inode has no data extents: the search succeeds, empty, exactly when
  // the caller may search the subvolume's tree at all.
  TExtentSummary summary;
  return BtrfsExtentSummary(dir.Get(), st.st_ino, summary);
}

}  // namespace hv
