#pragma once
#include <sys/types.h>

#include <string>

namespace hv {

enum class TReplaceResult {
  Replaced,     // the copy's name now names the first file
  LinkLimit,    // the first file has the most links the file system allows (EMLINK)
  CrossDevice,  // the two names lie on different file systems (EXDEV)
  Failed,       // anything else; the copy keeps its name and content
};

// Replaces the name copyDir/copyName (the regular file copyIno) by a further link to the
// file firstDir/firstName (firstIno), without a moment in which the copy's name is
// missing: the first file is linked to a temporary name in the copy's folder, which is
// then renamed over the copy. On any failure the temporary name is removed again and the
// copy is as it was. No link is followed. Used from one thread at a time per folder.
TReplaceResult ReplaceByLink(int firstDir, const std::string& firstName, ino_t firstIno, int copyDir,
                             const std::string& copyName, ino_t copyIno);

}  // namespace hv
