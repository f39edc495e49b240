#pragma once
#include <string>

#include "engine/filecontent.h"

namespace hv {

enum class TReplaceResult {
  Replaced,     // the copy's name now names the first file
  LinkLimit,    // the first file has the most links the file system allows (EMLINK)
  CrossDevice,  // the two names lie on different mounts (EXDEV)
  Failed,       // anything else; the copy keeps its name and content
};

// Replaces the name copyDir/copyName by a further link to the file firstDir/firstName,
// without a moment in which the copy's name is missing and without losing a write that
// came after the two were compared: first and copy are the stamps taken when they were
// read. The first file is linked to a temporary name beside the copy and exchanged with
// the copy's name; the copy, now under the temporary name, is removed only when it is
// still as it was compared (else the exchange is undone). On any failure the copy keeps
// its name and content and the temporary name is removed. No link is followed.
TReplaceResult ReplaceByLink(int firstDir, const std::string& firstName, const TFileStamp& first, int copyDir,
                             const std::string& copyName, const TFileStamp& copy);

}  // namespace hv
