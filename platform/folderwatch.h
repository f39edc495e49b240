#pragma once
#include <vector>

#include "platform/handles.h"

namespace hv {

// Notes the folders that were renamed, moved or removed since they were watched, so that
// a caller asks the system once, not once per folder, whether any of them went. The
// system queues a note when a watched folder itself goes (not for the names inside it).
// Where it offers no such notes, or has no watch left for one more folder, the folder is
// not watched and its caller checks it as if there were no watch. Used by one thread.
class TFolderWatch {
public:
  TFolderWatch();
  ~TFolderWatch();
  TFolderWatch(const TFolderWatch&) = delete;
  TFolderWatch& operator=(const TFolderWatch&) = delete;

  // Watches the open folder from now on: its watch number (the same for every handle of
  // one folder), or -1 when it is not watched.
  int Watch(TDir dir);
  // Appends the watch numbers of the folders that went since the last call. False when
  // the system lost notes (then no watch can be trusted any more).
  bool Gone(std::vector<int>& gone);

private:
  int FFd = -1;
};

}  // namespace hv
