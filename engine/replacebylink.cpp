#include "engine/replacebylink.h"

#include <fcntl.h>
#include <sys/stat.h>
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

bool IsFile(int dir, const std::string& name, ino_t ino) {
  struct stat st;
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_ino == ino;
}

}  // namespace

TReplaceResult ReplaceByLink(int firstDir, const std::string& firstName, ino_t firstIno, int copyDir,
                             const std::string& copyName, ino_t copyIno) {
  std::string temporary;
  for (int attempt = 0;; ++attempt) {
    temporary = TemporaryName();
    if (SysCalls().LinkAt(firstDir, firstName.c_str(), copyDir, temporary.c_str(), 0) == 0) break;
    if (errno == EEXIST && attempt < 16) continue;
    if (errno == EMLINK) return TReplaceResult::LinkLimit;
    if (errno == EXDEV) return TReplaceResult::CrossDevice;
    return TReplaceResult::Failed;
  }
  // The new name must be the first file, and the copy's name still the copy that was
  // compared: a name changed meanwhile is left alone. (rename() of two names of one file
  // would succeed and change nothing, leaving the temporary name behind; a copy that
  // already is the first file never gets here.)
  if (!IsFile(copyDir, temporary, firstIno) || !IsFile(copyDir, copyName, copyIno) || copyIno == firstIno) {
    SysCalls().UnlinkAt(copyDir, temporary.c_str(), 0);
    return TReplaceResult::Failed;
  }
  if (SysCalls().RenameAt(copyDir, temporary.c_str(), copyDir, copyName.c_str()) != 0) {
    // Where names are stored with their file (btrfs without extended refs), the rename
    // can meet the link limit that the shorter temporary name still passed.
    const int err = errno;
    SysCalls().UnlinkAt(copyDir, temporary.c_str(), 0);
    return err == EMLINK ? TReplaceResult::LinkLimit : TReplaceResult::Failed;
  }
  return TReplaceResult::Replaced;
}

}  // namespace hv
