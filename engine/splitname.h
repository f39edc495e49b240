#pragma once
#include <string>

#include "engine/leftreason.h"
#include "platform/findfile.h"
#include "platform/handles.h"

namespace hv {

// How the split of one name ended.
enum class TSplitResult {
  Split,     // the name holds a file of its own now, with the same bytes
  NotShared, // the name was found to hold a file of its own already: nothing was done
  Left,      // the name keeps the file it held, for the reason given
};

struct TSplitOutcome {
  TSplitResult Result = TSplitResult::Left;
  TLeftReason Reason = TLeftReason::Changed;  // when Left
};

struct TSplitOptions {
  // The new file may be a clone of the shared data.
  bool Clone = false;
  // The new file keeps the shared file's compression; else its bytes are stored as
  // written, uncompressed.
  bool KeepCompression = false;
};

// Gives the name dir/name, which holds the file id as planned with other names, a file of
// its own with the same bytes, looks and times, as safely as a run replaces a copy: the
// new file is made under a temporary name beside the name (MakeTemporaryName, so that a
// later run finds a leftover by the same rule), given the bytes (a clone, or a copy then
// compared byte for byte) and the shared file's owner, mode, extended attributes and times
// (CopyFileLooks), and then takes the name by GiveNewFileTheName, which checks as
// ReplaceByLink does that the name still holds the shared file as it was copied, before
// and after the exchange, and puts the names back when a write or a new file came
// meanwhile. The temporary name is gone
// when this returns, whatever the result, unless it is the only name of the new file and
// the name was meanwhile given another file (then it holds bytes the tree held). The
// shared file keeps its other names, in the tree and outside it.
TSplitOutcome SplitName(TDir dir, const std::string& name, const TFileId& id, const TSplitOptions& options);

}  // namespace hv
