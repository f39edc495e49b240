#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "engine/leftreason.h"
#include "engine/treewalk.h"
#include "platform/fileio.h"
#include "platform/handles.h"

namespace hv {

// The file the replacement pass is handling, with what the stages after the walk learn of
// it. The pass makes one for each file the walk hands on and passes it from stage to
// stage; no stage keeps it.
struct TCopy {
  const TWalkFolder& Folder;
  const TSearchRec& File;
  TFileHandle Handle;                // open from its first read until the replacement lets it go
  TFileStamp Stamp;                  // taken from the open file before anything was read
  std::optional<std::string> Bytes;  // a small file's whole content
  std::optional<uint64_t> Hash;      // of its bytes (contenthash.h), once they were read whole
  std::optional<TLeftReason> Left;   // why it is left as it is (the first reason met)
  bool OwnerDiffers = false;         // it equals a content of another owner or mode
  // Found equal by its class, from bytes read before the pass; the replacement then finds
  // out whether the copy and its first file are still as they were read.
  bool ByClass = false;
  bool ReadAgain = false;  // they were not: the copy is to be compared as it is now

  TCopy(const TWalkFolder& folder, const TSearchRec& file) : Folder(folder), File(file) {}
  void Leave(TLeftReason reason) {
    if (!Left) Left = reason;
  }
};

}  // namespace hv
