#include "engine/replacebylink.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/syscalls.h"

namespace hv {

namespace {

std::string TemporaryName() {
  static const std::string prefix = ".hvsave-" + std::to_string(::getpid()) + "-";
  static std::atomic<unsigned long> counter{0};
  return prefix + std::to_string(counter.fetch_add(1)) + ".tmp";
}

bool HasStamp(int dir, const std::string& name, const TFileStamp& expected) {
  TFileStamp now;
  return StampOf(dir, name, now) && now == expected;
}

TReplaceResult RenameFailure(int err) {
  // Where names are stored with their file (btrfs without extended refs), putting the
  // copy's longer name on the first file can meet the link limit that the shorter
  // temporary name still passed.
  return err == EMLINK ? TReplaceResult::LinkLimit : TReplaceResult::Failed;
}

// For file systems without an atomic exchange: the copy's stamp is checked just before
// a plain rename over it.
TReplaceResult RenameOver(int copyDir, const std::string& temporary, const std::string& copyName,
                          const TFileStamp& copy) {
  if (!HasStamp(copyDir, copyName, copy) ||
      SysCalls().RenameAt(copyDir, temporary.c_str(), copyDir, copyName.c_str(), 0) != 0) {
    const int err = errno;
    SysCalls().UnlinkAt(copyDir, temporary.c_str(), 0);
    return RenameFailure(err);
  }
  return TReplaceResult::Replaced;
}

}  // namespace

TReplaceResult ReplaceByLink(int firstDir, const std::string& firstName, const TFileStamp& first, int copyDir,
                             const std::string& copyName, const TFileStamp& copy) {
  if (copy.Ino == first.Ino) return TReplaceResult::Failed;  // nothing to replace
  std::string temporary;
  for (int attempt = 0;; ++attempt) {
    temporary = TemporaryName();
    if (SysCalls().LinkAt(firstDir, firstName.c_str(), copyDir, temporary.c_str(), 0) == 0) break;
    if (errno == EEXIST && attempt < 16) continue;
    if (errno == EMLINK) return TReplaceResult::LinkLimit;
    if (errno == EXDEV) return TReplaceResult::CrossDevice;
    return TReplaceResult::Failed;
  }
  // The new name must be the first file as it was compared, not one written since.
  if (!HasStamp(copyDir, temporary, first)) {
    SysCalls().UnlinkAt(copyDir, temporary.c_str(), 0);
    return TReplaceResult::Failed;
  }
  if (SysCalls().RenameAt(copyDir, temporary.c_str(), copyDir, copyName.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno == EINVAL) return RenameOver(copyDir, temporary, copyName, copy);
    const int err = errno;
    SysCalls().UnlinkAt(copyDir, temporary.c_str(), 0);
    return RenameFailure(err);
  }
  // The temporary name now holds what stood at the copy's name. If that is not the copy
  // as compared (written since, or another file put in its place), it goes back.
  if (!HasStamp(copyDir, temporary, copy)) {
    if (SysCalls().RenameAt(copyDir, temporary.c_str(), copyDir, copyName.c_str(), RENAME_EXCHANGE) == 0)
      SysCalls().UnlinkAt(copyDir, temporary.c_str(), 0);
    // Should even the way back fail, the changed file stays under the temporary name
    // rather than being removed.
    return TReplaceResult::Failed;
  }
  // A failure here leaves the copy's old file under the temporary name: a spare name of
  // equal content, nothing lost.
  SysCalls().UnlinkAt(copyDir, temporary.c_str(), 0);
  return TReplaceResult::Replaced;
}

}  // namespace hv
