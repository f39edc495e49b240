#include "platform/folderwatch.h"

namespace hv {

// Windows notes changes of the names inside a folder, not the folder's own move: no
// folder is watched, and each is checked where it lies.
TFolderWatch::TFolderWatch() = default;
TFolderWatch::~TFolderWatch() = default;
int TFolderWatch::Watch(TDir) { return -1; }
bool TFolderWatch::Gone(std::vector<int>&) { return true; }

}  // namespace hv
