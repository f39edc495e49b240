/*
 * Holds the fixed messages and three text functions, for a run's folder path, the application
 * title and an error message. The functions keep no state and need no order of calls; each returns
 * a new string.
 */
#include "engine/programtexts.h"

#include <algorithm>

#include "platform/pathrules.h"
#include "platform/textcase.h"

namespace hv {

// The extern declarations in the header give these constants external linkage; const alone would
// make it internal.
const char* const kDriveMessage =
    "The selected drive is not compatible with the features of this program.  Please select another one.";
const char* const kWarningText =
    "This will replace all the duplicate files in this folder and all subfolders with hard links.\n"
    "This may cause unpredictable results in things other than Halvane saved games.\n"
    "This operation will be permanent. Do you wish to continue?";
const char* const kNoPermissionMessage = "You do not have permission to change files in this folder.";
const char* const kCompressedSizeNote =
    "Without administrator rights, the sizes on disk will not show what compression saves.";
const char* const kGuardedFolderNote =
    "Windows Security may be protecting this folder (controlled folder access).";
const char* const kCloudFolderNote =
    "This folder is kept in sync with the cloud: files kept only online are left alone, and files kept on this "
    "device may not take links.";

std::string RunPath(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && IsPathSeparator(path.back())) path.pop_back();
  return path + kPathSeparator;
}

std::string ApplicationTitle(const std::string& programFilePath) {
  size_t start = programFilePath.size();
  while (start > 0 && !IsPathSeparator(programFilePath[start - 1])) --start;
  std::string name = programFilePath.substr(start);
  // Without a "." find gives npos, and the smaller value keeps the whole name.
  name.resize(std::min(name.find('.'), name.size()));
  // A file name such as ".profile" is empty by now, and the substr(first) below would throw on it.
  if (name.empty()) return name;
  // The first character is kept whole, however many bytes it takes.
  size_t first = 1;
  while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80) ++first;
  return name.substr(0, first) + LowerCaseText(name.substr(first));
}

// By byte value "Error 5" gains a stop while "Done!" does not; an empty message stays empty. The
// cast matters where char is signed: bytes beyond ASCII would be negative there and sort before
// ".".
std::string ExceptionMessageText(const std::string& message) {
  // The last byte of a character beyond ASCII is above "." too.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

}  // namespace hv
